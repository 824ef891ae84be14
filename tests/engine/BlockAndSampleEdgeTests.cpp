// How the blocks are cut must never matter to the engine, one bad sample must not break
// the detectors for good, and denormals are flushed inside a block only.

#include "EngineHarness.h"

#include <engine/DenormalGuard.h>
#include <support/RideExpectations.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace testsignals;
using testsupport::EngineHarness;
using testsupport::expectSameExchange;
using testsupport::expectSameHistory;
using testsupport::expectSameRide;
using testsupport::RunResult;

namespace
{
// Tests that build a harness without a rate get its 48000 default, so their signals match the
// engine only while this constant has the same value.
constexpr double rate = 48000.0;

/** A sung phrase with pauses on a stereo vocal, with a beat and a Learn running. */
struct Material : StereoTake
{
    explicit Material (std::int64_t seed)
        : StereoTake (seed, phrase (rate, { { 0.4, 0.1f }, { 0.3, 0.0f }, { 0.6, 0.3f }, { 0.2, 0.0f } }, 440.0))
    {
    }

    // The settings and the Learn request go in before the first block, so two runs through here
    // differ only in how the blocks are cut.
    RunResult runIn (EngineHarness& harness, const std::vector<int>& blockPattern) const
    {
        harness.setParameter ("beat", 100.0f);
        harness.setParameter ("quiet", 4.0f);
        harness.startLearn();
        return harness.runBlocks ({ left, right }, { beat, beat }, blockPattern);
    }
};
} // namespace

TEST (BlockEdges, AnyCuttingOfTheBlocksGivesTheSameAudioMetersAndHistory)
{
    // The seed is new on each run of the test, so the material is made once, outside the loop. The
    // reference and the cases then hear the same noise.
    const Material material (SeededNoise::freshSeed());
    SCOPED_TRACE (material.noise.describe());

    EngineHarness reference (2, 2, rate);
    // A history point comes every 800 samples and 800 / 16 = 50, so in the reference each point
    // falls exactly on a block end.
    const auto expected = material.runIn (reference, { 16 });

    struct Case
    {
        const char* name;
        std::vector<int> pattern;
    };

    // A pattern repeats until the signal is used up: the last one ends its blocks at 500, 4596,
    // 9596, 9599, then 10099. Its 4096-sample block alone covers the points at 800, 1600, 2400,
    // 3200 and 4000.
    const Case cases[] = {
        { "single samples", { 1 } },
        { "odd sizes", { 7, 300, 1, 33 } },
        { "longer than the history period", { 4096 } },
        { "mixed, longer and shorter than the history period", { 500, 4096, 5000, 3 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineHarness harness (2, 2, rate);
        const auto result = material.runIn (harness, c.pattern);

        // The histories are compared as well because snapshots are taken only after a block, so
        // points written in the middle of a long one show up nowhere else.
        expectSameRide (result, harness.history, expected, reference.history);
    }
}

TEST (BlockEdges, ABlockLongerThanTheHistoryPeriodContinuesThePointGrid)
{
    const auto voice = sine (rate, 1.0, 1000.0, 0.1f);

    // The grid: one point every 800 samples, seen through blocks that end on it.
    EngineHarness gridded;
    const auto grid = gridded.run (voice, 16);

    EngineHarness harness;
    // 500 samples stop short of the first point at 800, so the next block starts in the middle of
    // a period.
    harness.run (Signal (voice.begin(), voice.begin() + 500), 500);
    EXPECT_EQ (harness.historyWriteIndex.load(), 0);

    // The block ends at 4596. A grid restarted at its first sample would also give five points
    // (4096 / 800), but at 1300, 2100 and so on, so the count alone is not enough and the loop
    // below compares values.
    harness.run (Signal (voice.begin() + 500, voice.begin() + 500 + 4096), 4096);
    ASSERT_EQ (harness.historyWriteIndex.load(), 5) << "points at 800, 1600, 2400, 3200 and 4000";

    // Point k sits in slot k: with the write index at 5 the newest point is in slot 5, not slot 4.
    for (int k = 1; k <= 5; ++k)
    {
        // Sample k * 800 - 1 is the last one before the point. For k = 1 that is 799, in the block
        // covering 784 to 799, whose snapshot ends at 800.
        const auto& expected = grid.at (k * 800 - 1);
        ASSERT_EQ (expected.endSample, k * 800);
        EXPECT_EQ (harness.history[(size_t) k].inDb.load(), expected.vocalLevelDb) << "point " << k;
        EXPECT_EQ (harness.history[(size_t) k].gainDb.load(), expected.currentGainDb) << "point " << k;
    }
}

//==============================================================================
TEST (SampleEdges, ANonFiniteOrAbsurdSampleIsSilenceToTheDetectorsAndPassesThroughTheAudio)
{
    struct Case
    {
        const char* name;
        float value;
        bool onBeat;
    };

    const float inf = std::numeric_limits<float>::infinity();
    // 3e38 is still a finite float, so a check for NaN and infinity alone would let it through,
    // yet its square overflows to infinity.
    const Case cases[] = {
        { "NaN on the vocal", std::numeric_limits<float>::quiet_NaN(), false },
        { "+Inf on the vocal", inf, false },
        { "-Inf on the vocal", -inf, false },
        { "3e38 on the vocal", 3.0e38f, false },
        { "NaN on the beat", std::numeric_limits<float>::quiet_NaN(), true },
        { "+Inf on the beat", inf, true },
    };

    const auto voice = sine (rate, 3.0, 1000.0, 0.1f);
    const auto beat = sine (rate, 3.0, 120.0, 0.1f);
    // The signals last 3 s, which leaves 2 s after the bad sample for the meters to come back to
    // the undisturbed run.
    const int badSample = (int) rate; // 1 s in

    EngineHarness clean (1, 1);
    clean.setParameter ("beat", 100.0f);
    const auto expected = clean.run (voice, 512, &beat).last();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineHarness harness (1, 1);
        harness.setParameter ("beat", 100.0f);

        // Fresh copies for each case keep one case's bad sample out of the next.
        auto badVoice = voice;
        auto badBeat = beat;
        (c.onBeat ? badBeat : badVoice)[(size_t) badSample] = c.value;

        const auto result = harness.run (badVoice, 512, &badBeat);
        const auto& after = result.last();

        // The lift is checked only for being finite: after 3 s the 5 s beat reference is still
        // being measured.
        for (float v : { after.vocalLevelDb, after.currentGainDb, after.beatLevelDb, after.beatLiftDb })
            ASSERT_TRUE (std::isfinite (v));

        // The levels are near rather than equal because a sample taken as silence still removes a
        // little energy from the measurement.
        EXPECT_NEAR (after.vocalLevelDb, expected.vocalLevelDb, 0.01f);
        EXPECT_NEAR (after.currentGainDb, expected.currentGainDb, 0.01f);
        EXPECT_NEAR (after.beatLevelDb, expected.beatLevelDb, 0.01f);

        // The audio is the host's: the bad sample comes out, one lookahead later, as it
        // went in; everything around it is ordinary audio.
        const auto& out = result.output[0];
        const size_t delayed = (size_t) (badSample + harness.engine.getLookaheadSamples());

        if (c.onBeat)
        {
            // The beat is not part of the output, so the vocal must be ordinary here too. The loop
            // below skips this index, hence the check of its own.
            EXPECT_TRUE (std::isfinite (out[delayed]));
        }
        else if (std::isnan (c.value))
        {
            EXPECT_TRUE (std::isnan (out[delayed]));
        }
        else
        {
            // Only the sign is certain to survive the gain: 3e38 times anything above about 1.13
            // becomes infinity.
            EXPECT_EQ (std::signbit (out[delayed]), std::signbit (c.value));
        }

        for (size_t i = 0; i < out.size(); ++i)
        {
            if (i != delayed)
            {
                // The voice peaks at 0.1, so the bound leaves room for gain. NaN fails it as well,
                // since any comparison with NaN is false.
                ASSERT_LT (std::abs (out[i]), 1.0f) << "sample " << i;
            }
        }
    }
}

#if TOVEL_DENORMALS_IN_MXCSR
//==============================================================================
// Inside a block denormals are flushed (a denormal sample leaves as zero), and the
// host's own floating-point mode is what it was afterwards, whatever it was before. The
// mode is the control bits; the sticky exception flags (the low six bits) record what
// any arithmetic did, the host's own included, and are not part of it.
TEST (SampleEdges, DenormalsAreFlushedInsideAndTheHostsFloatingPointModeIsLeftAsItWas)
{
    constexpr unsigned int flushToZero = 0x8000, denormalsAreZero = 0x0040, exceptionFlags = 0x003f;
    const unsigned int original = _mm_getcsr();

    struct Case
    {
        const char* name;
        unsigned int hostFlags;
    };

    const Case cases[] = {
        { "host flushes nothing", 0 },
        { "host flushes to zero", flushToZero },
        { "host reads denormals as zero", denormalsAreZero },
        { "host sets both", flushToZero | denormalsAreZero },
    };

    // Single samples take the sample-by-sample loop and enter and leave the engine 4800 times; 512
    // takes the pipelined pass.
    for (int blockSize : { 1, 512 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            SCOPED_TRACE (blockSize);

            auto input = Signal ((size_t) rate / 10, 0.0f);
            // The smallest normal float is about 1.18e-38, so this value is a denormal but not
            // zero.
            input[100] = 1.0e-40f;

            // The harness is built before the mode changes, so preparing runs in the original mode
            // and only the blocks run in the host's.
            EngineHarness harness (1, 0);
            // Both denormal bits are cleared before the case's own are set, so the starting mode
            // cannot leak into a case. Rounding mode and exception masks stay as they were.
            const unsigned int hostMode = (original & ~(flushToZero | denormalsAreZero | exceptionFlags)) | c.hostFlags;
            _mm_setcsr (hostMode);
            const auto result = harness.run (input, blockSize);
            const unsigned int after = _mm_getcsr();
            // The original mode must be back before the checks: with denormals read as zero, a
            // denormal that had not been flushed would still compare equal to 0.
            _mm_setcsr (original);

            EXPECT_EQ (after & ~exceptionFlags, hostMode & ~exceptionFlags);
            const size_t delayed = (size_t) (100 + harness.engine.getLookaheadSamples());
            EXPECT_EQ (result.output[0][delayed], 0.0f);
            // Negative zero equals 0.0f, so the sign needs its own check.
            EXPECT_FALSE (std::signbit (result.output[0][delayed]));
        }
    }
}
#endif
