#pragma once

// Shared by the tovel-render tests: the command run in this process, and libebur128's
// reading of a buffer.

#include <RenderApp.h>

#include <ebur128.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace rendertest
{
/** A fresh folder for one test, removed with everything in it. */
struct TempFolder
{
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tovel-render-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(); }

    juce::File operator[] (const juce::String& name) const { return folder.getChildFile (name); }

    juce::StringArray names() const
    {
        juce::StringArray result;

        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            result.add (f.getFileName());

        result.sort (false);
        return result;
    }

    juce::File folder;
};

/** A file's path quoted for the shell. */
inline juce::String quoted (const juce::File& file)
{
    return "'" + file.getFullPathName().replace ("'", "'\\''") + "'";
}

/** A command run by the shell: its exit status as system() gives it. */
inline int shell (const juce::String& command)
{
    return std::system (command.toRawUTF8());
}

struct RunResult
{
    int status;
    std::string out;
    std::string err;
};

/** tovel-render with these arguments, its standard output and error caught. */
inline RunResult run (std::vector<juce::String> arguments)
{
    std::ostringstream out, err;
    const int status = runRenderCommand (arguments, out, err, false);
    return { status, out.str(), err.str() };
}

/** audio written as an integer WAV by the framework's writer. */
/** A sine of this amplitude and frequency on every channel. */
inline juce::AudioBuffer<float> sine (int channels, int length, double sampleRate, float amplitude, double frequency)
{
    juce::AudioBuffer<float> audio (channels, length);

    for (int i = 0; i < length; ++i)
        for (int c = 0; c < channels; ++c)
            audio.setSample (c, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));

    return audio;
}

inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

struct Libebur128Reading
{
    double loudness = 0.0; // LUFS, integrated
    double truePeak = 0.0; // linear, the largest of the channels
};

/** The buffer measured by libebur128: integrated loudness and true peak. */
inline Libebur128Reading readWithLibebur128 (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const int channels = audio.getNumChannels();
    auto* state = ebur128_init ((unsigned int) channels, (unsigned long) sampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved ((size_t) (audio.getNumSamples() * channels));

    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < channels; ++c)
            interleaved[(size_t) (i * channels + c)] = audio.getSample (c, i);

    ebur128_add_frames_float (state, interleaved.data(), (size_t) audio.getNumSamples());
    Libebur128Reading reading;
    ebur128_loudness_global (state, &reading.loudness);

    for (int c = 0; c < channels; ++c)
    {
        double channelPeak = 0.0;
        ebur128_true_peak (state, (unsigned int) c, &channelPeak);
        reading.truePeak = std::max (reading.truePeak, channelPeak);
    }

    ebur128_destroy (&state);
    return reading;
}
} // namespace rendertest
