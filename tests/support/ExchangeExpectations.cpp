/*
 * Checks that two processors' rides came out identical: the output samples, the exchange values
 * after the last block, then every point of the history ring. Equality is exact, floats included,
 * so even a rounding difference counts as a mismatch, and a NaN fails against another NaN.
 */
#include "ExchangeExpectations.h"

#include <gtest/gtest.h>

namespace testsupport
{
void expectSameExchange (const ExchangeSnapshot& a, const ExchangeSnapshot& b)
{
    EXPECT_EQ (a.currentGainDb, b.currentGainDb);
    EXPECT_EQ (a.vocalLevelDb, b.vocalLevelDb);
    EXPECT_EQ (a.beatLevelDb, b.beatLevelDb);
    EXPECT_EQ (a.beatLiftDb, b.beatLiftDb);
    EXPECT_EQ (a.learnedTargetDb, b.learnedTargetDb);
    EXPECT_EQ (a.vocalActive, b.vocalActive);
    EXPECT_EQ (a.learnReady, b.learnReady);
    EXPECT_EQ (a.learnActive, b.learnActive);
    EXPECT_EQ (a.beatPresent, b.beatPresent);
    EXPECT_EQ (a.learnCount, b.learnCount);
    EXPECT_EQ (a.historyWriteIndex, b.historyWriteIndex);
}

void expectSameHistory (const TovelProcessor& a, const TovelProcessor& b)
{
    // The first differing value ends this function, and its index is printed, so one early
    // divergence doesn't bury the log under later points.
    for (size_t i = 0; i < a.history.size(); ++i)
    {
        ASSERT_EQ (a.history[i].inDb.load(), b.history[i].inDb.load()) << "point " << i;
        ASSERT_EQ (a.history[i].outDb.load(), b.history[i].outDb.load()) << "point " << i;
        ASSERT_EQ (a.history[i].gainDb.load(), b.history[i].gainDb.load()) << "point " << i;
        ASSERT_EQ (a.history[i].beatDb.load(), b.history[i].beatDb.load()) << "point " << i;
        ASSERT_EQ (a.history[i].active.load(), b.history[i].active.load()) << "point " << i;
    }
}

void expectSameRide (const RunResult& run, const TovelProcessor& processor, const RunResult& otherRun,
                     const TovelProcessor& otherProcessor)
{
    // Differing output returns from here at once, leaving the exchange values and history
    // uncompared.
    ASSERT_EQ (run.output, otherRun.output);
    expectSameExchange (run.last(), otherRun.last());
    expectSameHistory (processor, otherProcessor);
}
} // namespace testsupport
