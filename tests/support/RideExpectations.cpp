/*
 * Compares two rides from their run results and history rings alone, so rides made without a
 * processor can be checked too. Matching is exact, with no tolerance, which suits runs expected to
 * produce the same numbers.
 */
#include "RideExpectations.h"

#include <gtest/gtest.h>

namespace testsupport
{
void expectSameExchange (const ExchangeSnapshot& a, const ExchangeSnapshot& b)
{
    // These checks don't stop at a failure, so one run lists every exchange value that differs.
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

void expectSameHistory (const HistoryRing& a, const HistoryRing& b)
{
    for (size_t i = 0; i < a.size(); ++i)
    {
        // Stops at the first unequal value and names its point, which shows where in the ring the
        // rides part.
        ASSERT_EQ (a[i].inDb.load(), b[i].inDb.load()) << "point " << i;
        ASSERT_EQ (a[i].outDb.load(), b[i].outDb.load()) << "point " << i;
        ASSERT_EQ (a[i].gainDb.load(), b[i].gainDb.load()) << "point " << i;
        ASSERT_EQ (a[i].beatDb.load(), b[i].beatDb.load()) << "point " << i;
        ASSERT_EQ (a[i].active.load(), b[i].active.load()) << "point " << i;
    }
}

void expectSameRide (const RunResult& run, const HistoryRing& history, const RunResult& otherRun,
                     const HistoryRing& otherHistory)
{
    // Samples come first: if they differ, the function returns without comparing the rest.
    ASSERT_EQ (run.output, otherRun.output);
    expectSameExchange (run.last(), otherRun.last());
    expectSameHistory (history, otherHistory);
}
} // namespace testsupport
