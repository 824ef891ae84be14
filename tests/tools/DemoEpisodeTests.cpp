// make run's podcast case: the demo's speech made as scripts/demo.sh makes it, as an MP3
// episode ridden to -16 LUFS by scripts/demo-episode.sh, measured in the written file.

#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using rendertest::quoted;
using rendertest::shell;
using rendertest::TempFolder;

const juce::File sourceTree (TOVEL_SOURCE_DIR);
} // namespace

// The loudness target sets the gain (the true-peak ceiling would have set it for a voice
// whose peaks stand far above its loudness) and the episode as written reaches -16 LUFS
// within 0.1 LU, its true peak at or under -1 dBTP, by libebur128's reading.
TEST (DemoEpisode, ReachesMinus16LufsSetByTheTarget)
{
    TempFolder folder;
    const auto scripts = sourceTree.getChildFile ("scripts");
    ASSERT_EQ (shell (quoted (scripts.getChildFile ("demo.sh")) + " " + quoted (folder["demo.wav"])), 0);
    ASSERT_EQ (shell (quoted (scripts.getChildFile ("demo-episode.sh")) + " " + quoted (folder["demo.wav"]) + " " + quoted (juce::File (TOVEL_RENDER_BINARY))
                      + " --json > " + quoted (folder["report.json"])),
               0);

    const auto report = juce::JSON::parse (folder["report.json"]).getProperty ("files", {})[0];
    EXPECT_EQ (report.getProperty ("loudness_gain_set_by", {}).toString().toStdString(), "loudness");

    // The written episode, decoded by ffmpeg.
    ASSERT_EQ (shell ("ffmpeg -nostdin -loglevel error -y -i " + quoted (folder["episode.ridden.mp3"]) + " -f f32le -c:a pcm_f32le " + quoted (folder["episode.raw"])), 0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (folder["episode.raw"].loadFileAsData (bytes));
    juce::AudioBuffer<float> audio (1, (int) (bytes.getSize() / sizeof (float)));
    std::memcpy (audio.getWritePointer (0), bytes.getData(), bytes.getSize());

    const auto reading = rendertest::readWithLibebur128 (audio, 48000.0);
    EXPECT_NEAR (reading.loudness, -16.0, 0.1);
    EXPECT_LE (20.0 * std::log10 (reading.truePeak), -1.0);
}
