/*
 * Lets tests compare rides by processor: each overload passes on the processors' history rings,
 * whose type selects the ring-based function, so neither call recurses into itself.
 */
#pragma once

// The expectations of RideExpectations.h for two processors' rides.

#include "ProcessorHarness.h"
#include "RideExpectations.h"

namespace testsupport
{
inline void expectSameHistory (const TovelProcessor& a, const TovelProcessor& b)
{
    expectSameHistory (a.history, b.history);
}

inline void expectSameRide (const RunResult& run, const TovelProcessor& processor, const RunResult& otherRun,
                            const TovelProcessor& otherProcessor)
{
    expectSameRide (run, processor.history, otherRun, otherProcessor.history);
}
} // namespace testsupport
