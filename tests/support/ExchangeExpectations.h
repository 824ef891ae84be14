#pragma once

// GoogleTest expectations shared by the tests that ride the same material two ways and
// require the same result bit for bit.
//
//   expectSameExchange (a, b)   every published value of two snapshots
//   expectSameHistory (p, q)    all 600 history points of two processors
//   expectSameRide (run, p, otherRun, q)
//                               the same audio, the same values published after the
//                               last block, and the same history

#include "ProcessorHarness.h"

namespace testsupport
{
void expectSameExchange (const ExchangeSnapshot& a, const ExchangeSnapshot& b);
void expectSameHistory (const TovelProcessor& a, const TovelProcessor& b);
void expectSameRide (const RunResult& run, const TovelProcessor& processor, const RunResult& otherRun,
                     const TovelProcessor& otherProcessor);
} // namespace testsupport
