// Blocks of one to three samples ride ahead of their detectors: the audio leaves with the
// ramp at once, and the detectors catch up at the next control step, history point, or
// change of what they run with. None of that may show in the audio, the meters the gain
// computer publishes, the history or a Learn; only vocalActive may trail, by less than
// one control period.

#include "EngineHarness.h"

#include <support/RideExpectations.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <functional>

using namespace testsignals;
using testsupport::EngineHarness;
using testsupport::expectSameExchange;
using testsupport::expectSameHistory;
using testsupport::expectSameRide;
using testsupport::RunResult;

namespace
{
constexpr double rate = 48000.0;
constexpr int controlPeriod = 16;

/** Two seconds of a stereo phrase with pauses and hiss, and a beat; the length is a whole
    number of history periods, so a run ends on a history point. */
struct Material : StereoTake
{
    explicit Material (std::int64_t seed)
        : StereoTake (seed, phrase (rate, { { 0.3, 0.05f }, { 0.25, 0.0f }, { 0.5, 0.3f }, { 0.15, 0.0f }, { 0.45, 0.1f }, { 0.35, 0.0f } }, 330.0))
    {
    }

    std::vector<Signal> vocal (int channels, int from, int to) const
    {
        const auto cut = [from, to] (const Signal& s)
        { return Signal (s.begin() + from, s.begin() + to); };
        return channels == 2 ? std::vector<Signal> { cut (left), cut (right) } : std::vector<Signal> { cut (right) };
    }

    std::vector<Signal> beats (int channels, int from, int to) const
    {
        return std::vector<Signal> ((size_t) channels, Signal (beat.begin() + from, beat.begin() + to));
    }

    int length() const { return (int) left.size(); }
};

/** Blocks of 16 that start with a shorter one of at least 4 samples, so that a stretch
    starting anywhere lines up with the control and history grids: every sub-block then
    takes the pipelined pass, which follows each sample in its own block. */
std::vector<int> gridBlocksFrom (int position)
{
    const int first = (controlPeriod - position % controlPeriod) % controlPeriod;
    assert (first == 0 || first >= 4);
    std::vector<int> pattern (4096, controlPeriod);

    if (first > 0)
        pattern.front() = first;

    return pattern;
}

/** Feeds samples from .. to of the material through processBypassed, in blocks of
    blockSize, and appends the output. */
void bypass (EngineHarness& harness, const Material& material, int vocalChannels, int from, int to, int blockSize,
             std::vector<Signal>& output)
{
    for (int offset = from; offset < to; offset += blockSize)
    {
        const int n = std::min (blockSize, to - offset);
        auto vocal = material.vocal (vocalChannels, offset, offset + n);
        std::vector<float*> channels;

        for (auto& channel : vocal)
            channels.push_back (channel.data());

        harness.engine.processBypassed (channels.data(), vocalChannels, n);

        for (int c = 0; c < vocalChannels; ++c)
            output[(size_t) c].insert (output[(size_t) c].end(), vocal[(size_t) c].begin(), vocal[(size_t) c].end());
    }
}

void append (std::vector<Signal>& to, const RunResult& run)
{
    for (size_t c = 0; c < to.size(); ++c)
        to[c].insert (to[c].end(), run.output[c].begin(), run.output[c].end());
}
} // namespace

TEST (SmallBlocks, WithoutALearnTheyGiveTheSameAudioMetersAndHistoryAsWholeBlocks)
{
    const Material material (SeededNoise::freshSeed());
    SCOPED_TRACE (material.noise.describe());

    struct Layout
    {
        int vocalChannels, beatChannels;
        float deess;
    };

    const Layout layouts[] = { { 1, 0, 0.0f }, { 2, 0, 100.0f }, { 2, 1, 37.0f }, { 2, 2, 100.0f }, { 1, 2, 0.0f } };

    struct Cutting
    {
        const char* name;
        std::vector<int> pattern;
        bool eightLanes = true; // where the processor has AVX
    };

    // Blocks of 1 to 3 samples ride ahead; the others take them back into the pipelined
    // pass, also in the middle of a control period.
    const Cutting cuttings[] = {
        { "single samples", { 1 } },
        { "single samples, four lanes", { 1 }, false },
        { "twos and threes", { 2, 3, 3, 2, 3 } },
        { "small among large", { 3, 1, 700, 2, 64, 1, 1, 5, 2, 4096, 1 } },
    };

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (testing::Message() << layout.vocalChannels << " vocal, " << layout.beatChannels
                                         << " beat channels, de-ess " << layout.deess);

        const auto ride = [&] (EngineHarness& harness, const std::vector<int>& pattern)
        {
            harness.setParameter ("deess", layout.deess);
            harness.setParameter ("beat", 100.0f);
            harness.setParameter ("quiet", 4.0f);
            return harness.runBlocks (material.vocal (layout.vocalChannels, 0, material.length()),
                                      material.beats (layout.beatChannels, 0, material.length()), pattern);
        };

        EngineHarness reference (layout.vocalChannels, layout.beatChannels, rate);
        const auto expected = ride (reference, { controlPeriod });

        for (const auto& cutting : cuttings)
        {
            SCOPED_TRACE (cutting.name);
            EngineHarness harness (layout.vocalChannels, layout.beatChannels, rate);
            harness.engine.setWideVectorsAllowed (cutting.eightLanes);
            const auto result = ride (harness, cutting.pattern);

            expectSameRide (result, harness.history, expected, reference.history);
        }
    }
}

TEST (SmallBlocks, VocalActiveTrailsTheVoiceByLessThanOneControlPeriod)
{
    const Material material (SeededNoise::freshSeed());
    SCOPED_TRACE (material.noise.describe());
    const auto vocal = material.vocal (2, 0, material.length());

    // While a Learn runs nothing waits, so these blocks publish the flag of their own
    // sample: the exact flag to hold the other run against. Learn changes nothing else.
    EngineHarness exact (2, 0, rate);
    exact.startLearn();
    const auto reference = exact.runBlocks (vocal, {}, { 1 });

    EngineHarness ahead (2, 0, rate);
    const auto result = ahead.runBlocks (vocal, {}, { 1 });
    ASSERT_EQ (result.output, reference.output);

    int changes = 0;

    for (size_t n = 0; n < result.snapshots.size(); ++n)
    {
        const bool published = result.snapshots[n].vocalActive;
        bool seenRecently = false;

        for (size_t m = n + 1 >= controlPeriod ? n + 1 - controlPeriod : 0; m <= n; ++m)
            seenRecently = seenRecently || reference.snapshots[m].vocalActive == published;

        ASSERT_TRUE (seenRecently) << "after sample " << n;
        changes += n > 0 && reference.snapshots[n].vocalActive != reference.snapshots[n - 1].vocalActive ? 1 : 0;
    }

    EXPECT_GE (changes, 4) << "the phrase opens and closes the gate";
}

TEST (SmallBlocks, WhatChangesWhileInputsWaitActsOnTheSampleItWouldInWholeBlocks)
{
    const Material material (SeededNoise::freshSeed());
    SCOPED_TRACE (material.noise.describe());

    // Mid-phrase and mid control period: inputs wait when it happens. A bypass of one
    // history period keeps the end of the ridden samples on a history point.
    constexpr int first = 40007;
    constexpr int second = 60011;
    constexpr int bypassedLength = 800;

    struct Event
    {
        int at;
        std::function<void (EngineHarness&)> change;
        bool bypass = false;
    };

    struct Case
    {
        const char* name;
        int vocalChannels, beatChannels;
        std::vector<Event> events;
    };

    const auto setting = [] (const char* id, float value)
    { return [id, value] (EngineHarness& h)
      { h.setParameter (id, value); }; };
    const auto beatBus = [] (int channels)
    { return [channels] (EngineHarness& h)
      { h.setBeatChannels (channels); }; };
    const auto nothing = [] (EngineHarness&) {};

    const Case cases[] = {
        { "a Learn is pressed", 2, 2, { { first, [] (EngineHarness& h)
                                          { h.startLearn(); } } } },
        { "Ignore Below moves", 2, 0, { { first, setting ("floor", -30.0f) } } },
        { "Ignore Below rises above the quiet start, closing the gate at once", 2, 0, { { 10007, setting ("floor", -20.0f) } } },
        { "Speed moves", 1, 2, { { first, setting ("speed", 90.0f) }, { second, setting ("speed", 10.0f) } } },
        { "de-ess is switched off and on", 2, 1, { { first, setting ("deess", 0.0f) }, { second, setting ("deess", 25.0f) } } },
        { "the beat bus is disabled and enabled", 2, 2, { { first, beatBus (0) }, { second, beatBus (2) } } },
        { "the beat bus is enabled", 2, 0, { { first, beatBus (2) } } },
        { "the plug-in is bypassed", 2, 2, { { first, nothing, true } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // The beat is offered on two channels; the harness feeds as many as the bus has.
        const auto ride = [&] (EngineHarness& harness, bool smallBlocks)
        {
            harness.setParameter ("deess", 60.0f);
            harness.setParameter ("beat", 100.0f);
            harness.setParameter ("quiet", 4.0f);
            std::vector<Signal> output ((size_t) c.vocalChannels);
            RunResult run;
            int position = 0; // in the material
            int ridden = 0;   // samples ridden, on which the history grid counts

            const auto rideTo = [&] (int end)
            {
                run = harness.runBlocks (material.vocal (c.vocalChannels, position, end), material.beats (2, position, end),
                                         smallBlocks ? std::vector<int> { 1, 2, 3 } : gridBlocksFrom (ridden));
                append (output, run);
                ridden += end - position;
                position = end;
            };

            for (const auto& event : c.events)
            {
                rideTo (event.at);
                event.change (harness);

                if (event.bypass)
                {
                    bypass (harness, material, c.vocalChannels, position, position + bypassedLength, smallBlocks ? 1 : 512, output);
                    position += bypassedLength;
                }
            }

            rideTo (material.length());
            return std::make_pair (output, run.last());
        };

        EngineHarness reference (c.vocalChannels, c.beatChannels, rate);
        EngineHarness harness (c.vocalChannels, c.beatChannels, rate);
        const auto expected = ride (reference, false);
        const auto result = ride (harness, true);

        ASSERT_EQ (result.first, expected.first);
        expectSameExchange (result.second, expected.second);
        expectSameHistory (harness.history, reference.history);
    }
}

TEST (SmallBlocks, AHistoryPointShowsTheVoiceAsItStandsAfterItsLastSample)
{
    constexpr int historyPeriod = 800;
    const Signal phraseThenRest = phrase (rate, { { 0.3, 0.2f }, { 0.5, 0.0f } }, 330.0);

    // Blocks that publish the flag of their own sample (a Learn runs, so nothing waits).
    const auto exactRun = [] (const Signal& vocal)
    {
        EngineHarness exact (1, 0, rate);
        exact.startLearn();
        return exact.runBlocks ({ vocal }, {}, { 1 });
    };

    const auto firstSilentSample = [] (const RunResult& run)
    {
        for (size_t n = 1; n < run.snapshots.size(); ++n)
            if (run.snapshots[n - 1].vocalActive && ! run.snapshots[n].vocalActive)
                return (int) n;

        return -1;
    };

    // Silence in front moves the hold's end to 5 samples before a history point, inside
    // the control period whose inputs are still waiting there.
    const int drop = firstSilentSample (exactRun (phraseThenRest));
    ASSERT_GT (drop, 0);
    Signal vocal ((size_t) ((historyPeriod - 5 - drop % historyPeriod + historyPeriod) % historyPeriod), 0.0f);
    vocal.insert (vocal.end(), phraseThenRest.begin(), phraseThenRest.end());

    const auto exact = exactRun (vocal);
    ASSERT_EQ ((firstSilentSample (exact) + 5) % historyPeriod, 0) << "the hold ends where this test needs it";

    EngineHarness ahead (1, 0, rate);
    const auto result = ahead.runBlocks ({ vocal }, {}, { 1 });

    for (int point = historyPeriod; point <= (int) vocal.size(); point += historyPeriod)
    {
        const auto& shown = ahead.history[(size_t) (point / historyPeriod)];
        ASSERT_EQ (shown.active.load(), exact.snapshots[(size_t) point - 1].vocalActive) << "point at " << point;
    }
}
