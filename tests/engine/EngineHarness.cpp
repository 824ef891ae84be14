/*
 * Drives one engine block by block as a host would and records what it does. Settings are plain
 * values handed over with each block, so a change takes effect from the next block processed. The
 * vocal is copied into the result and processed there in place, and the exchange values are
 * captured after each block. The constructor prepares the engine; later runs carry on from the
 * state the last one left.
 */
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace testsupport
{
EngineHarness::EngineHarness (int vocal, int beat, double rate) : vocalChannels (vocal), beatChannels (beat), sampleRate (rate)
{
    prepare (rate);
}

void EngineHarness::prepare (double rate)
{
    sampleRate = rate;
    engine.prepare (rate, vocalChannels);
}

void EngineHarness::setParameter (const char* id, float value)
{
    const std::pair<const char*, float*> fields[] = {
        { "target", &settings.target },
        { "up", &settings.up },
        { "down", &settings.down },
        { "speed", &settings.speed },
        { "floor", &settings.floor },
        { "quiet", &settings.quiet },
        { "beat", &settings.beat },
        { "output", &settings.output },
        { "tovel", &settings.tovel },
        { "deess", &settings.deess },
    };

    // The mode is an int and cannot join the table of float pointers; the cast drops any fraction.
    if (std::strcmp (id, "mode") == 0)
    {
        settings.mode = (int) value;
        return;
    }

    for (const auto& [name, field] : fields)
    {
        if (std::strcmp (id, name) == 0)
        {
            *field = value;
            return;
        }
    }

    // An unknown ID fails the test but does not stop it, and the settings stay unchanged.
    ADD_FAILURE() << "no setting " << id;
}

ExchangeSnapshot EngineHarness::snapshot() const
{
    return snapshotOf (rideState, beatPresent, historyWriteIndex);
}

RunResult EngineHarness::run (const Signal& vocal, int blockSize, const Signal* beat)
{
    const std::vector<Signal> vocals ((size_t) vocalChannels, vocal);
    std::vector<Signal> beats;

    if (beat != nullptr)
        beats.assign ((size_t) beatChannels, *beat);

    return runBlocks (vocals, beats, { blockSize });
}

// The first vocal sets the length, so the other signals must be at least as long, and the pattern
// needs at least one entry.
RunResult EngineHarness::runBlocks (const std::vector<Signal>& vocals, const std::vector<Signal>& beats,
                                    const std::vector<int>& blockPattern)
{
    RunResult result;
    const int length = vocals.empty() ? 0 : (int) vocals.front().size();
    result.output.assign ((size_t) vocalChannels, Signal ((size_t) length, 0.0f));

    // A beat channel the run does not give is silent, as a host's cleared bus is.
    const Signal silence ((size_t) length, 0.0f);
    std::vector<const float*> beatPointers ((size_t) beatChannels);
    std::vector<float*> vocalPointers ((size_t) vocalChannels);
    size_t patternIndex = 0;

    for (int offset = 0; offset < length;)
    {
        // The lower bound of 1 keeps a zero entry from stalling the loop; the last block is cut to
        // what is left.
        const int blockSize = std::min (length - offset, std::max (1, blockPattern[patternIndex]));
        patternIndex = (patternIndex + 1) % blockPattern.size();

        for (int c = 0; c < vocalChannels; ++c)
        {
            auto& out = result.output[(size_t) c];

            if (c < (int) vocals.size())
                std::copy_n (vocals[(size_t) c].data() + offset, blockSize, out.data() + offset);

            vocalPointers[(size_t) c] = out.data() + offset;
        }

        for (int c = 0; c < beatChannels; ++c)
            beatPointers[(size_t) c] = (c < (int) beats.size() ? beats[(size_t) c].data() : silence.data()) + offset;

        // Null means no beat bus at all, unlike a connected bus that is silent.
        engine.process (vocalPointers.data(), vocalChannels, beatChannels > 0 ? beatPointers.data() : nullptr, beatChannels,
                        blockSize, settings);

        offset += blockSize;
        auto snap = snapshot();
        // The end counts from the start of this run, not from the engine's first sample.
        snap.endSample = offset;
        result.snapshots.push_back (snap);
    }

    return result;
}
} // namespace testsupport
