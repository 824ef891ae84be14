// --loudness and --true-peak: the written file, read back and measured by libebur128,
// is at the target, under the ceiling, and as long and as aligned as the input.

#include <io/FfmpegReader.h>
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace
{
using rendertest::TempFolder;

/** Bursts of a tone with partials at two levels and a click, so the ride has work and
    the true peak sits well above the loudness. Little above 16 kHz, as in speech: a
    lossy encoder's low-pass would take loudness out of broadband noise. */
juce::AudioBuffer<float> burstsWithClick (int channels, int length, double sampleRate, int clickAt)
{
    juce::AudioBuffer<float> audio (channels, length);
    juce::Random random (11);

    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        const float level = (int) (t * 2.0) % 2 == 0 ? 0.2f : 0.07f;
        const auto partial = [t] (double frequency)
        { return (float) std::sin (juce::MathConstants<double>::twoPi * frequency * t); };
        const float tone = 0.6f * partial (220.0) + 0.3f * partial (1100.0) + 0.1f * partial (3300.0) + 0.02f * (random.nextFloat() * 2.0f - 1.0f);

        for (int c = 0; c < channels; ++c)
            audio.setSample (c, i, i == clickAt ? 0.25f : level * tone);
    }

    return audio;
}

struct Measured
{
    double loudness = 0.0;
    double truePeakDb = 0.0;
    juce::int64 length = 0;
    int peakFrame = 0;
    double rate = 0.0;
};

/** The file as FFmpeg decodes it, measured by libebur128. */
Measured measure (const juce::File& file)
{
    Measured result;
    juce::String error;
    auto reader = FfmpegReader::open (file, error);

    if (reader == nullptr)
    {
        ADD_FAILURE() << error;
        return result;
    }

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

    const auto reading = rendertest::readWithLibebur128 (audio, reader->sampleRate);
    result.loudness = reading.loudness;
    result.truePeakDb = 20.0 * std::log10 (reading.truePeak);
    float loudest = 0.0f;

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        if (std::abs (audio.getSample (0, i)) > loudest)
        {
            loudest = std::abs (audio.getSample (0, i));
            result.peakFrame = i;
        }
    }

    result.length = reader->lengthInSamples;
    result.rate = reader->sampleRate;
    return result;
}
} // namespace

TEST (LoudnessTarget, ReachesTheTargetUnderTheCeiling)
{
    struct Case
    {
        const char* output;
        const char* bits;
        double target;
        double ceiling;
        const char* setBy;
        double tolerance; // LU: a lossy encoding moves the loudness a little
        const char* bitRate = "";
    };

    const Case cases[] = {
        { "podcast.wav", "32f", -16.0, -1.0, "loudness", 0.1 },
        { "broadcast.wav", "16", -23.0, -1.0, "loudness", 0.1 },
        { "loud.wav", "32f", -6.0, -1.0, "true peak", 0.1 }, // the click caps the gain
        // LAME gives everything back softer (about 0.2 dB at 192 kb/s, 0.45 dB at 160 kb/s and
        // below): the gain makes up for it.
        { "podcast.mp3", "24", -16.0, -1.0, "loudness", 0.1 },
        { "podcast-128k.mp3", "24", -16.0, -1.0, "loudness", 0.1, "128k" },
        { "streaming.opus", "24", -18.0, -1.5, "loudness", 0.1 },
    };

    TempFolder folder;
    const double rate = 44100.0;
    const int length = (int) rate * 8, clickAt = (int) rate * 5;
    const auto source = burstsWithClick (2, length, rate, clickAt);

    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (folder["in.wav"]), rate, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (source, 0, length);
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output);
        std::ostringstream out, err;
        std::vector<juce::String> arguments { folder["in.wav"].getFullPathName(), "-o", folder[c.output].getFullPathName(), "--bits", c.bits, "--loudness", juce::String (c.target), "--true-peak", juce::String (c.ceiling), "--json" };

        if (*c.bitRate != 0)
            arguments.insert (arguments.end(), { "--bitrate", c.bitRate });

        const int status = runRenderCommand (arguments, out, err, false);
        ASSERT_EQ (status, 0) << err.str();

        const auto report = juce::JSON::parse (juce::String (out.str())).getProperty ("files", {})[0];
        EXPECT_EQ (report.getProperty ("loudness_gain_set_by", {}).toString(), c.setBy);
        EXPECT_DOUBLE_EQ ((double) report.getProperty ("loudness_target_lufs", {}), c.target);

        const auto written = measure (folder[c.output]);
        const double ratio = written.rate / rate;
        EXPECT_EQ (written.length, (juce::int64) std::llround (length * ratio)) << "exactly as long as the input";
        EXPECT_NEAR (written.peakFrame, clickAt * ratio, 2.0) << "the click stays in place";
        EXPECT_NEAR ((double) report.getProperty ("output_integrated_lufs", {}), written.loudness, c.tolerance) << "the report's reading";

        if (juce::String (c.setBy) == "loudness")
        {
            EXPECT_NEAR (written.loudness, c.target, c.tolerance);
            EXPECT_LE (written.truePeakDb, c.ceiling + (juce::String (c.output).endsWith (".wav") ? 0.0 : 0.5)) << "a codec may overshoot a little";
        }
        else
        {
            EXPECT_LT (written.loudness, c.target - 0.5);
            EXPECT_LE (written.truePeakDb, c.ceiling + 0.05) << "the ceiling set the gain";
            EXPECT_GT (written.truePeakDb, c.ceiling - 0.3);
        }
    }
}
