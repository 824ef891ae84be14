// What tovel-render writes: the input's own sample format and codec family, every type
// through FFmpeg's writer, and a failed write named for what it is.

#include "RenderTestSupport.h"

#include <io/FfmpegWriter.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using rendertest::quoted;
using rendertest::run;
using rendertest::shell;
using rendertest::sine;
using rendertest::TempFolder;

/** ffprobe's "key=value" lines for the first audio stream's entries. */
juce::String probeAudio (const juce::File& file, const juce::File& scratch, const char* entries)
{
    shell ("ffprobe -v error -select_streams a:0 -show_entries stream=" + juce::String (entries) + " -of default=noprint_wrappers=1 " + quoted (file) + " > "
           + quoted (scratch));
    return scratch.loadFileAsString();
}
} // namespace

// Without --bits the output keeps the input's samples: every PCM depth WAV and AIFF hold
// (32-bit integer and 64-bit float too), FLAC's and ALAC's 16 and 24 bits; an ALAC input
// written as M4A stays ALAC.
TEST (RenderOutputs, KeepTheInputsSampleFormat)
{
    struct Case
    {
        const char* name;
        const char* encode;
        const char* expected; // ffprobe's codec_name and sample_fmt / bits_per_raw_sample lines
    };

    const Case cases[] = {
        { "u8.wav", "-c:a pcm_u8", "codec_name=pcm_u8" },
        { "s16.wav", "-c:a pcm_s16le", "codec_name=pcm_s16le" },
        { "s24.wav", "-c:a pcm_s24le", "codec_name=pcm_s24le" },
        { "s32.wav", "-c:a pcm_s32le", "codec_name=pcm_s32le" },
        { "f32.wav", "-c:a pcm_f32le", "codec_name=pcm_f32le" },
        { "f64.wav", "-c:a pcm_f64le", "codec_name=pcm_f64le" },
        { "s24.aiff", "-c:a pcm_s24be", "codec_name=pcm_s24be" },
        { "f64.aiff", "-c:a pcm_f64be", "codec_name=pcm_f64be" },
        { "s16.flac", "-c:a flac -sample_fmt s16", "codec_name=flac\nbits_per_raw_sample=16" },
        { "s24.flac", "-c:a flac -sample_fmt s32", "codec_name=flac\nbits_per_raw_sample=24" },
        { "s16.m4a", "-c:a alac -sample_fmt s16p", "codec_name=alac\nbits_per_raw_sample=16" },
        { "s24.m4a", "-c:a alac -sample_fmt s32p", "codec_name=alac\nbits_per_raw_sample=24" },
    };

    TempFolder folder;
    ASSERT_EQ (shell ("ffmpeg -nostdin -loglevel error -f lavfi -i sine=440:sample_rate=44100:d=2 -ac 2 " + quoted (folder["source.wav"])), 0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = folder[c.name];
        const auto output = folder[juce::String ("out.") + input.getFileExtension().substring (1)];
        output.deleteFile();
        ASSERT_EQ (shell ("ffmpeg -nostdin -loglevel error -y -i " + quoted (folder["source.wav"]) + " " + c.encode + " " + quoted (input)), 0);

        const auto result = run ({ input.getFullPathName(), "-o", output.getFullPathName(), "--quiet" });
        ASSERT_EQ (result.status, 0) << result.err;

        const auto probed = probeAudio (output, folder["probe.txt"], "codec_name,bits_per_raw_sample");

        for (const auto& line : juce::StringArray::fromLines (c.expected))
            EXPECT_TRUE (probed.contains (line + "\n")) << line << " in\n"
                                                        << probed;
    }
}

// A video whose pictures go on after its sound is ridden: the audio track's own length
// is what counts, not the container's.
TEST (RenderOutputs, RideAVideoWhosePicturesOutlastItsSound)
{
    TempFolder folder;
    ASSERT_EQ (shell ("ffmpeg -nostdin -loglevel error -f lavfi -i sine=440:d=3 -f lavfi -i testsrc=d=4:s=160x120:r=10 -c:a aac -c:v mpeg4 "
                      + quoted (folder["clip.mp4"])),
               0);

    const auto result = run ({ folder["clip.mp4"].getFullPathName(), "-o", folder["clip.wav"].getFullPathName(), "--quiet" });
    ASSERT_EQ (result.status, 0) << result.err;
    const auto duration = probeAudio (folder["clip.wav"], folder["probe.txt"], "duration").fromFirstOccurrenceOf ("duration=", false, false).getDoubleValue();
    EXPECT_NEAR (duration, 3.0, 0.05);
}

// Mono Vorbis at the low rates of speech recordings: libvorbis takes no 160 kb/s there,
// so the output is encoded at the nearest bit rate below that it takes, and the report
// says which.
TEST (RenderOutputs, VorbisAtLowRatesTakesABitRateItsEncoderTakes)
{
    TempFolder folder;

    for (const int rate : { 8000, 11025, 16000, 22050 })
    {
        SCOPED_TRACE (rate);
        const auto input = folder["speech.wav"];
        const auto output = folder["speech.ogg"];
        output.deleteFile();
        ASSERT_EQ (shell ("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=300:sample_rate=" + juce::String (rate) + ":d=3 " + quoted (input)), 0);

        const auto result = run ({ input.getFullPathName(), "-o", output.getFullPathName() });
        ASSERT_EQ (result.status, 0) << result.err;
        const juce::String report (result.out + result.err);
        const auto stated = report.fromFirstOccurrenceOf ("Vorbis in Ogg at ", false, false).getIntValue();
        EXPECT_GT (stated, 0) << report;
        EXPECT_LT (stated, 160) << report;

        const auto probed = probeAudio (output, folder["probe.txt"], "codec_name,sample_rate,channels");
        EXPECT_TRUE (probed.contains ("codec_name=vorbis\nsample_rate=" + juce::String (rate) + "\nchannels=1")) << probed;
    }
}

// A disk that takes nothing: the writer fails, and says the disk is full, for a type
// written whole by the muxer as for one encoded frame by frame.
TEST (RenderOutputs, AFullDiskSaysTheDiskIsFull)
{
    const juce::File full ("/dev/full");

    if (! full.exists())
        GTEST_SKIP() << "no /dev/full here";

    for (const char* extension : { "wav", "flac", "mp3" })
    {
        SCOPED_TRACE (extension);
        FfmpegWriter writer;
        juce::String error;
        ASSERT_TRUE (writer.open (*encodedTypeFor (extension), { 24, false }, full, 48000.0, 2, 0, nullptr, error)) << error;
        const auto audio = sine (2, 480000, 48000.0, 0.25f, 440.0);
        const bool written = writer.write (audio, 0, audio.getNumSamples()) && writer.finish();
        EXPECT_FALSE (written);
        EXPECT_EQ (writer.failure(), "cannot be written: the disk is full");
    }
}
