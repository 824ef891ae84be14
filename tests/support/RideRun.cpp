/*
 * Copies the ride's published atomics into a plain snapshot and finds the snapshot that covers a
 * given sample of a run.
 */
#include "RideRun.h"

#include <algorithm>

namespace testsupport
{
ExchangeSnapshot snapshotOf (const RideState& s, const std::atomic<bool>& beatPresent,
                             const std::atomic<int>& historyWriteIndex)
{
    // endSample stays 0 here, so the caller sets it.
    ExchangeSnapshot snap;
    snap.currentGainDb = s.currentGainDb.load();
    snap.vocalLevelDb = s.vocalLevelDb.load();
    snap.beatLevelDb = s.beatLevelDb.load();
    snap.beatLiftDb = s.beatLiftDb.load();
    snap.learnedTargetDb = s.learnedTargetDb.load();
    snap.vocalActive = s.vocalActive.load();
    snap.learnReady = s.learnReady.load();
    snap.learnActive = s.learnActive.load();
    snap.beatPresent = beatPresent.load();
    snap.learnCount = s.learnCount.load();
    snap.historyWriteIndex = historyWriteIndex.load();
    return snap;
}

const ExchangeSnapshot& RunResult::at (int sample) const
{
    // Needs ascending endSample values and at least one snapshot. With ends 512 and 1024, sample
    // 511 finds the first and 512 the second; samples past the end get the last.
    const auto found = std::upper_bound (snapshots.begin(), snapshots.end(), sample,
                                         [] (int s, const ExchangeSnapshot& snap)
                                         { return s < snap.endSample; });
    return found == snapshots.end() ? snapshots.back() : *found;
}
} // namespace testsupport
