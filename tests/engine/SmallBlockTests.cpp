// Hosts that run blocks of one to three samples get the ride of whole blocks: the same
// audio, meters, history and Learn, and a setting, a Learn, the beat bus or a bypass that
// changes between two such blocks acts on the sample it would act on in whole blocks.

#include "EngineHarness.h"

#include <support/RideExpectations.h>

#include <gtest/gtest.h>

#include <algorithm>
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

/** Blocks of 16 that start with a shorter one, so that a stretch starting anywhere lines
    up with the control grid. */
std::vector<int> gridBlocksFrom (int position)
{
    const int first = (controlPeriod - position % controlPeriod) % controlPeriod;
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

TEST (SmallBlocks, TheyGiveTheSameAudioMetersAndHistoryAsWholeBlocks)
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
    };

    // Small blocks alone, and among large ones, also in the middle of a control period.
    const Cutting cuttings[] = {
        { "single samples", { 1 } },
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
            const auto result = ride (harness, cutting.pattern);

            expectSameRide (result, harness.history, expected, reference.history);
        }
    }
}

TEST (SmallBlocks, WhatChangesBetweenThemActsOnTheSampleItWouldInWholeBlocks)
{
    const Material material (SeededNoise::freshSeed());
    SCOPED_TRACE (material.noise.describe());

    // Mid-phrase and mid control period. A bypass of one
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
