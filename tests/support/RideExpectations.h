#pragma once

// GoogleTest expectations shared by the tests that ride the same material two ways and
// require the same result bit for bit (framework-free; ExchangeExpectations.h takes
// processors).
//
//   expectSameExchange (a, b)   every published value of two snapshots
//   expectSameHistory (p, q)    all 600 points of two history rings
//   expectSameRide (run, p, otherRun, q)
//                               the same audio, the same values published after the
//                               last block, and the same history

#include "RideRun.h"

#include <engine/HistoryPoint.h>

namespace testsupport
{
void expectSameExchange (const ExchangeSnapshot& a, const ExchangeSnapshot& b);
void expectSameHistory (const HistoryRing& a, const HistoryRing& b);
void expectSameRide (const RunResult& run, const HistoryRing& history, const RunResult& otherRun,
                     const HistoryRing& otherHistory);
} // namespace testsupport
