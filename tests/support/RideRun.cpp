#include "RideRun.h"

#include <algorithm>

namespace testsupport
{
const ExchangeSnapshot& RunResult::at (int sample) const
{
    const auto found = std::upper_bound (snapshots.begin(), snapshots.end(), sample,
                                         [] (int s, const ExchangeSnapshot& snap) { return s < snap.endSample; });
    return found == snapshots.end() ? snapshots.back() : *found;
}
} // namespace testsupport
