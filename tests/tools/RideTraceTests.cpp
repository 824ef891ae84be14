// The ride's trace keeps a bounded number of columns whatever the file's length, each the
// least and most of its points, and the plot of a ten-hour ride draws as a short one does.

#include <report/RidePlot.h>
#include <report/RideTrace.h>

#include <gtest/gtest.h>

namespace
{
constexpr double pointsPerSecond = 60.0;

/** Gain +6 dB for the first half, -6 dB after; the vocal active in every other second,
    its level -30 dB (in) and -24 dB (out) while active, -90 dB while not. */
RidePoint patternPoint (juce::int64 i, double seconds)
{
    const double time = (double) i / pointsPerSecond;
    const bool active = ((juce::int64) time) % 2 == 0;
    return { time, active ? -30.0f : -90.0f, active ? -24.0f : -90.0f, time < seconds / 2.0 ? 6.0f : -6.0f, active };
}

RideTrace patternTrace (double seconds)
{
    RideTrace trace;
    const auto count = (juce::int64) (seconds * pointsPerSecond);

    for (juce::int64 i = 0; i < count; ++i)
        trace.add (patternPoint (i, seconds));

    return trace;
}
} // namespace

TEST (RideTrace, ShortRideKeepsEveryPoint)
{
    const auto trace = patternTrace (10.0);
    ASSERT_EQ (trace.columns().size(), 600u);

    for (size_t i = 0; i < trace.columns().size(); ++i)
    {
        const auto& column = trace.columns()[i];
        const auto point = patternPoint ((juce::int64) i, 10.0);
        ASSERT_DOUBLE_EQ (column.time, point.time);
        ASSERT_EQ (column.gain.least, point.gainDb);
        ASSERT_EQ (column.gain.most, point.gainDb);
        ASSERT_EQ (column.active, point.active);

        if (point.active)
            ASSERT_EQ (column.out.least, point.outDb);
    }
}

// Ten hours at 60 points a second: 2.16 million points in at most 4096 columns, each the
// least and most of its own points, level ranges over active points only.
TEST (RideTrace, LongRideStaysWithinItsColumns)
{
    const double seconds = 10.0 * 3600.0;
    const auto trace = patternTrace (seconds);
    const auto& columns = trace.columns();

    ASSERT_LE (columns.size(), (size_t) RideTrace::capacity);
    ASSERT_GE (columns.size(), (size_t) RideTrace::capacity / 2);
    EXPECT_EQ (trace.gainRange().least, -6.0f);
    EXPECT_EQ (trace.gainRange().most, 6.0f);

    int straddling = 0;

    for (size_t i = 0; i < columns.size(); ++i)
    {
        const auto& column = columns[i];
        const double end = i + 1 < columns.size() ? columns[i + 1].time : seconds;
        ASSERT_LT (column.time, end);

        if (column.time < seconds / 2.0 && end > seconds / 2.0)
        {
            ++straddling;
            EXPECT_EQ (column.gain.least, -6.0f);
            EXPECT_EQ (column.gain.most, 6.0f);
        }
        else
        {
            EXPECT_EQ (column.gain.least, column.gain.most) << "at " << column.time << " s";
        }

        // Each column spans seconds of both an active and an inactive second: active, and
        // its level only the active points'.
        ASSERT_TRUE (column.active);
        ASSERT_EQ (column.in.least, -30.0f);
        ASSERT_EQ (column.out.most, -24.0f);
    }

    EXPECT_LE (straddling, 1);
}

// The ten-hour ride draws (the framework's stroker was given two million points before)
// and in place: gold at +6 dB left of the middle, at -6 dB right of it.
TEST (RideTrace, TenHourPlotDrawsInPlace)
{
    const double seconds = 10.0 * 3600.0;
    const auto image = drawRidePlot (patternTrace (seconds), seconds, -18.0f, -45.0f, "ten hours");
    const float stripTop = 600.0f - 36.0f - 70.0f;
    const auto gainY = [&] (float db)
    { return juce::roundToInt (stripTop + 35.0f - db / 24.0f * 35.0f); };

    auto goldNear = [&] (int x, int y)
    {
        for (int dy = -2; dy <= 2; ++dy)
        {
            const auto c = image.getPixelAt (x, y + dy);

            if (c.getRed() > 200 && c.getGreen() > 150 && c.getBlue() < 100)
                return true;
        }

        return false;
    };

    const int quarter = 16 + (1568 / 4), threeQuarters = 16 + (1568 * 3 / 4);
    EXPECT_TRUE (goldNear (quarter, gainY (6.0f)));
    EXPECT_FALSE (goldNear (quarter, gainY (-6.0f)));
    EXPECT_TRUE (goldNear (threeQuarters, gainY (-6.0f)));
    EXPECT_FALSE (goldNear (threeQuarters, gainY (6.0f)));
}
