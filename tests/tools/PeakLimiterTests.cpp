// --limit: the limiter holds the true peak (as libebur128 measures it) under its ceiling,
// leaves what is under it untouched and in place, and lets --loudness reach its target.

#include <ride/PeakLimiter.h>

#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using rendertest::readWithLibebur128;

/** The whole buffer through a limiter, in uneven blocks, and its flush. */
juce::AudioBuffer<float> limit (const juce::AudioBuffer<float>& input, double sampleRate, double ceilingDb, PeakLimiter* used = nullptr)
{
    // A local limiter is built on every call but runs only when the caller passes none. With a
    // limiter passed in `used`, `sampleRate` and `ceilingDb` have no effect on the result, so that
    // limiter must already be set up with the values the caller wants.
    PeakLimiter own (input.getNumChannels(), sampleRate, ceilingDb);
    auto& limiter = used != nullptr ? *used : own;
    juce::AudioBuffer<float> output (input.getNumChannels(), 0);
    int written = 0;
    // The sink appends the first `n` frames of the block it is handed and counts by that `n`, not
    // by the input's piece size, so the limiter may deliver fewer or more frames than it was just
    // given.
    const PeakLimiter::Sink sink = [&] (const juce::AudioBuffer<float>& block, int n)
    {
        // The last argument keeps the samples already collected while the buffer grows; without it
        // each delivery would lose the earlier ones.
        output.setSize (input.getNumChannels(), written + n, true);

        for (int c = 0; c < input.getNumChannels(); ++c)
            output.copyFrom (c, written, block, c, 0, n);

        written += n;
        return true;
    };

    // Together the five sizes make 5019 frames, so each round of the cycle starts at a new offset
    // and block edges fall all over the signal, with a single-frame block in every full round.
    const int pieces[] = { 512, 1, 333, 4096, 77 };

    for (int start = 0, k = 0; start < input.getNumSamples(); ++k)
    {
        const int n = juce::jmin (pieces[k % 5], input.getNumSamples() - start);
        EXPECT_TRUE (limiter.process (input, start, n, sink));
        start += n;
    }

    // Must follow the last `process` call: frames still held back for the lookahead come out here,
    // and the callers' checks that output is as long as input depend on it.
    EXPECT_TRUE (limiter.finish (sink));
    return output;
}

juce::AudioBuffer<float> signal (int channels, double rate, double seconds, const std::function<float (int channel, double t)>& f)
{
    juce::AudioBuffer<float> audio (channels, (int) (rate * seconds));

    // One channel is filled completely before the next, so an `f` that draws from a random
    // generator gives each channel different noise.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, f (c, i / rate));

    return audio;
}

// Takes a magnitude: 0.5 gives about -6.02 and 0 gives minus infinity, but a negative value gives
// NaN, so samples go through `std::abs` first.
double dB (double linear)
{
    return 20.0 * std::log10 (linear);
}
} // namespace

TEST (PeakLimiter, HoldsTheTruePeakUnderTheCeiling)
{
    // The noise case holds this generator by reference, so it has to outlive `cases`. The fixed
    // seed makes the noise the same on each run.
    juce::Random random (11);
    const auto pi = juce::MathConstants<double>::pi;

    const struct
    {
        const char* name;
        int channels;
        double rate;
        double ceilingDb;
        std::function<float (int, double)> f;
    } cases[] = {
        { "a tone 6 dB over full scale", 2, 48000.0, -1.0, [=] (int c, double t)
          { return (float) (2.0 * std::sin (2.0 * pi * 997.0 * t + c)); } },
        // At a quarter of the rate, 45 degrees off, the samples peak 3 dB under the wave.
        { "inter-sample peaks at a quarter of the rate", 1, 44100.0, -1.0, [=] (int, double t)
          { return (float) (1.2 * std::sin (2.0 * pi * 11025.0 * t + pi / 4.0)); } },
        { "loud noise bursts", 2, 48000.0, -2.0, [&random] (int, double t)
          { return (((int) (t * 5.0)) % 2 == 0 ? 1.8f : 0.05f) * (random.nextFloat() * 2.0f - 1.0f); } },
        { "clicks on a quiet bed", 1, 96000.0, -0.5, [=] (int, double t)
          { return (float) (0.05 * std::sin (2.0 * pi * 150.0 * t) + (std::fmod (t, 0.25) < 1.0e-5 ? 1.5 : 0.0)); } },
        { "voice-like swells to 0 dBFS, ceiling -6", 2, 44100.0, -6.0, [=] (int c, double t)
          { return (float) ((0.5 + 0.5 * std::sin (2.0 * pi * 0.7 * t)) * std::sin (2.0 * pi * (180.0 + 40.0 * c) * t)); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = signal (c.channels, c.rate, 4.0, c.f);
        // Without this a case could pass with a limiter that does nothing. The quarter-rate tone
        // shows why true peak is measured: its samples reach 1.2 * sin(45°) = 0.85, or -1.4 dB,
        // already under the -1 dB ceiling, while the wave itself reaches 1.2, or +1.6 dB.
        ASSERT_GT (dB (readWithLibebur128 (input, c.rate).truePeak), c.ceilingDb + 1.0) << "the case must need the limiter";

        const auto output = limit (input, c.rate, c.ceilingDb);
        ASSERT_EQ (output.getNumSamples(), input.getNumSamples());
        EXPECT_LE (dB (readWithLibebur128 (output, c.rate).truePeak), c.ceilingDb + 0.05);
    }
}

// Under the ceiling nothing changes, sample for sample; a peak is lowered where it is,
// not moved: the lookahead is taken back out.
TEST (PeakLimiter, LeavesTheRestAlignedAndUntouched)
{
    const double rate = 48000.0;
    // The 0.3 amplitude is about -10.5 dB, under both the -1 dB ceiling used first and the -6 dB
    // one used later, so in the second run only the click calls for limiting.
    auto input = signal (2, rate, 2.0, [] (int c, double t)
                         { return (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t + c)); });
    // Built here rather than inside `limit` so its counters can be read after the run.
    PeakLimiter untouched (2, rate, -1.0);
    const auto same = limit (input, rate, -1.0, &untouched);

    ASSERT_EQ (same.getNumSamples(), input.getNumSamples());
    EXPECT_EQ (untouched.limitedFrames(), 0);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (same.getSample (c, i), input.getSample (c, i)) << "channel " << c << ", frame " << i;

    // One click at 1.0 at frame 30000: out at the same frame, at the ceiling; a second
    // later the gain is back at 0 dB.
    input.setSample (0, 30000, 1.0f);
    // A fresh limiter, so its counters cover the click alone. A sample at 1.0 (0 dB) needs about 6
    // dB of reduction to meet the -6 dB ceiling.
    PeakLimiter limiter (2, rate, -6.0);
    const auto clicked = limit (input, rate, -6.0, &limiter);
    int loudest = 0;

    for (int i = 0; i < clicked.getNumSamples(); ++i)
        if (std::abs (clicked.getSample (0, i)) > std::abs (clicked.getSample (0, loudest)))
            loudest = i;

    EXPECT_EQ (loudest, 30000);
    EXPECT_LE (dB (std::abs (clicked.getSample (0, 30000))), -6.0 + 0.01);
    EXPECT_GT (limiter.limitedFrames(), 0);
    // Reductions are negative decibels, so less than -5 means the gain was pulled down by more
    // than 5 dB.
    EXPECT_LT (limiter.deepestReductionDb(), -5.0);

    // The click went into channel 0 only, so channel 1 is still the plain tone and shows any gain
    // left over. The tolerance of 1.0e-4 against a 0.3 peak allows about 0.003 dB of remaining
    // reduction.
    for (int i = 30000 + 48000; i < input.getNumSamples(); ++i)
        ASSERT_NEAR (clicked.getSample (1, i), input.getSample (1, i), 1.0e-4f) << "frame " << i;
}

// --loudness with --limit reaches its target through the limiter, where without it the
// gain stops at the true-peak ceiling; the report says which.
TEST (PeakLimiter, LoudnessReachesItsTargetThroughTheLimiter)
{
    rendertest::TempFolder folder;
    const double rate = 48000.0;
    const auto pi = juce::MathConstants<double>::pi;
    // Speech-like tones at -20 LUFS or so, with clicks to 0 dBFS that leave no headroom.
    const auto take = signal (2, rate, 12.0, [=] (int, double t)
                              { return (float) (0.12 * std::sin (2.0 * pi * 200.0 * t) * (0.6 + 0.4 * std::sin (2.0 * pi * 0.5 * t)) + (std::fmod (t, 1.0) < 2.0e-5 ? 0.85 : 0.0)); });
    ASSERT_TRUE (rendertest::writeWav (folder["take.wav"], take, rate, 24));

    // Both runs share the same target and true-peak ceiling and differ only in `extra`; `setBy`
    // must match the report's text exactly.
    const struct
    {
        const char* name;
        std::vector<juce::String> extra;
        const char* setBy;
        bool reachesTarget;
    } cases[] = {
        { "with the limiter", { "--limit", "-1" }, "loudness, with the limiter", true },
        { "without", {}, "true peak", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The name depends on `extra`, so the second run does not overwrite the first one's file.
        const auto out = folder[juce::String ("out-") + (c.extra.empty() ? "plain" : "limited") + ".wav"];
        std::vector<juce::String> arguments { folder["take.wav"].getFullPathName(), "--set", "mode=Read", "--loudness", "-12", "--true-peak", "-1", "--bits", "32f", "--json", "-o", out.getFullPathName() };
        arguments.insert (arguments.end(), c.extra.begin(), c.extra.end());
        const auto result = rendertest::run (arguments);
        ASSERT_EQ (result.status, 0) << result.err;
        const auto file = (*juce::JSON::parse (juce::String (result.out))["files"].getArray())[0];
        EXPECT_EQ (file["loudness_gain_set_by"].toString(), c.setBy);

        juce::AudioFormatManager formats;
        // The manager knows no formats until this call, and `createReaderFor` would then return
        // null.
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> written ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&written, 0, written.getNumSamples(), 0, true, true);
        ASSERT_EQ (written.getNumSamples(), take.getNumSamples());
        const auto reading = readWithLibebur128 (written, rate);

        // Checked in both cases: reaching the loudness target must not cost the ceiling.
        EXPECT_LE (dB (reading.truePeak), -1.0 + 0.05);

        // Going from about -20 to -12 LUFS takes some 8 dB of gain, but the take's 0.85 clicks sit
        // at -1.4 dB and leave only about 0.4 dB below the ceiling. Without the limiter the result
        // therefore stays well short of the target, and -14 leaves a clear margin between the two
        // outcomes.
        if (c.reachesTarget)
            EXPECT_NEAR (reading.loudness, -12.0, 0.2);
        else
            EXPECT_LT (reading.loudness, -14.0) << "the ceiling must hold the gain back in this take";
    }
}
