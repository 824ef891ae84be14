// No output of any kind is written over a file the run reads, whatever path names it and
// whatever --force says: each refusal is one line, and every file stays as it was.

#include <StateFile.h>
#include <processor/TovelProcessor.h>

#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using rendertest::quoted;
using rendertest::run;
using rendertest::TempFolder;

/** A short WAV: the bytes only need to stay as they are. */
void writeTake (const juce::File& file, int seed)
{
    juce::AudioBuffer<float> audio (1, 4800);
    // A fixed seed gives the same noise on each run. SetUp passes 1 and 2, so the two takes differ
    // in their bytes and one written over the other would show in a comparison.
    juce::Random random (seed);

    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, 0.1f * (random.nextFloat() * 2.0f - 1.0f));

    // A failed ASSERT leaves only this helper, so SetUp carries on, but googletest then skips the
    // test body because a fatal failure has been recorded.
    ASSERT_TRUE (rendertest::writeWav (file, audio, 48000.0, 16));
}

/** Every file in the folder by name, with its bytes. */
std::map<juce::String, juce::MemoryBlock> contentsOf (const TempFolder& folder)
{
    std::map<juce::String, juce::MemoryBlock> contents;

    // Indexing the map creates the entry before the load, so a file that cannot be read is still
    // listed, with an empty block. Only files are listed: the empty folder "sub" leaves no trace
    // in the map.
    for (const auto& f : folder.folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        f.loadFileAsData (contents[f.getRelativePathFrom (folder.folder)]);

    return contents;
}

struct Protection : ::testing::Test
{
    void SetUp() override
    {
        writeTake (folder["take.wav"], 1);
        writeTake (folder["beat.wav"], 2);
        juce::MemoryBlock state;
        TovelProcessor().getStateInformation (state);
        // The preset wraps the state of a real processor, so the --state rows name a genuine
        // preset rather than filler bytes.
        const auto preset = makeTovelPreset (state);
        folder["kept.vstpreset"].replaceWithData (preset.getData(), preset.getSize());
        // Has to exist before the run: the batch row writes into it, and the ".." row passes
        // through it on the way back to take.wav.
        folder["sub"].createDirectory();

        // Other names of the same files: links, and a link named for the output kind.
        for (const auto& [link, target] : { std::pair { "link.wav", "take.wav" }, { "take.png", "take.wav" }, { "take.csv", "take.wav" }, { "beat.png", "beat.wav" }, { "state.csv", "kept.vstpreset" }, { "take.vstpreset", "take.wav" } })
            ASSERT_TRUE (folder[target].createSymbolicLink (folder[link], true));
    }

    juce::String path (const char* name) const { return folder[name].getFullPathName(); }

    TempFolder folder;
};
} // namespace

TEST_F (Protection, NoOutputKindWritesOverAnInput)
{
    struct Case
    {
        const char* name;
        std::vector<juce::String> arguments;
        // 1 when the audio output is refused, 2 when a --csv, --plot or --save-preset target is, 0
        // when the run must succeed.
        int status;
        // The text between "tovel-render: " and "; refusing to write over it". It is not read when
        // status is 0.
        juce::String errorPart;
    };

    const auto take = path ("take.wav");
    // Joined as text, not through File, so that the ".." stays in the argument. The expected
    // message names the plain path instead.
    const auto dotted = folder.folder.getFullPathName() + "/sub/../take.wav";

    // Each row passes -f or --force, so a refusal here also shows that forcing does not lift it.
    // Rows that go through a link expect the link's name in the message, not its target's. Where
    // out.wav is named beside a refused --csv or --plot, it must not appear either, since a new
    // file would also break the comparison with the snapshot.
    const Case cases[] = {
        { "audio over the vocal", { take, "-o", take, "-f" }, 1, take + ": is an input (the vocal)" },
        { "audio over the vocal through a link", { take, "-o", path ("link.wav"), "-f" }, 1, path ("link.wav") + ": is an input (the vocal)" },
        { "audio over the vocal through ..", { take, "-o", dotted, "-f" }, 1, take + ": is an input (the vocal)" },
        { "audio over the other vocal of a batch", { take, path ("beat.wav"), "-o", path ("sub/"), "-f" }, 0, "" },
        { "audio over the beat", { take, "--beat", path ("beat.wav"), "-o", path ("beat.wav"), "-f" }, 1, path ("beat.wav") + ": is an input (the --beat file)" },
        { "audio over the state", { take, "--state", path ("kept.vstpreset"), "-o", path ("kept.vstpreset"), "-f" }, 1, path ("kept.vstpreset") + ": is an input (the --state file)" },
        { "csv over the vocal", { "-f", "--csv", take, "-o", path ("out.wav"), take }, 2, "--csv " + take + ": is an input (the vocal)" },
        { "csv over the vocal through a link", { "-f", "--csv", path ("take.csv"), "-o", path ("out.wav"), take }, 2, "--csv " + path ("take.csv") + ": is an input (the vocal)" },
        { "csv over the state through a link", { take, "--state", path ("kept.vstpreset"), "--csv", path ("state.csv"), "-f", "-o", path ("out.wav") }, 2, "--csv " + path ("state.csv") + ": is an input (the --state file)" },
        { "plot over the vocal", { take, "--plot", path ("take.png"), "-f", "-o", path ("out.wav") }, 2, "--plot " + path ("take.png") + ": is an input (the vocal)" },
        { "plot over the beat", { take, "--beat", path ("beat.wav"), "--plot", path ("beat.png"), "-f", "-o", path ("out.wav") }, 2, "--plot " + path ("beat.png") + ": is an input (the --beat file)" },
        { "preset over its state", { "--state", path ("kept.vstpreset"), "--save-preset", path ("kept.vstpreset"), "--force" }, 2, "--save-preset " + path ("kept.vstpreset") + ": is an input (the --state file)" },
        { "preset over the learned-from input", { "--learn", take, "--save-preset", path ("take.vstpreset"), "--force" }, 2, "--save-preset " + path ("take.vstpreset") + ": is an input (the vocal)" },
    };

    // Taken once for all rows, which share the folder: a row that leaves anything behind makes the
    // later ones fail too.
    const auto before = contentsOf (folder);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = run (c.arguments);
        const juce::String err (result.err);
        EXPECT_EQ (result.status, c.status) << result.err;

        if (c.status == 0)
        {
            // Two vocals of a batch into one folder: each output is its own, no input touched.
            EXPECT_TRUE (folder["sub/take.ridden.wav"].existsAsFile());
            EXPECT_TRUE (folder["sub/beat.ridden.wav"].existsAsFile());
            // The two outputs have to go before the comparison below, which would count them as
            // new files.
            folder["sub/take.ridden.wav"].deleteFile();
            folder["sub/beat.ridden.wav"].deleteFile();
        }
        else
        {
            // Matched from the very start of standard error, so nothing may be printed ahead of
            // the refusal.
            EXPECT_TRUE (err.startsWith ("tovel-render: " + c.errorPart + "; refusing to write over it")) << result.err;
            EXPECT_EQ (juce::StringArray::fromLines (err.trimEnd()).size(), 1) << result.err;
        }

        EXPECT_EQ (contentsOf (folder), before) << "no file may be written, removed or changed";
    }
}

// Standard output sent onto an input by the shell (appended, so the shell has not already
// emptied it): neither the report, the JSON nor the audio goes there.
TEST_F (Protection, StandardOutputAppendedToAnInputIsRefused)
{
    const juce::String binary (TOVEL_RENDER_BINARY);
    const juce::String take = quoted (folder["take.wav"]);

    // The shell opens the target of >> itself, so the tool receives an open descriptor and no path
    // to compare. With "-o -" the audio goes to standard output; in the first two rows it goes to
    // out.wav and only the report is redirected.
    const std::pair<const char*, juce::String> cases[] = {
        { "the report", take + " -o " + quoted (folder["out.wav"]) + " >> " + take },
        { "the JSON report", "--json " + take + " -o " + quoted (folder["out.wav"]) + " >> " + take },
        { "the audio", take + " -o - >> " + quoted (folder["link.wav"]) },
        { "the beat, as the audio", take + " --beat " + quoted (folder["beat.wav"]) + " -o - >> " + quoted (folder["beat.wav"]) },
    };

    const auto before = contentsOf (folder);

    for (const auto& [name, arguments] : cases)
    {
        SCOPED_TRACE (name);
        // Kept beside the folder, not in it, or the captured errors would show up in contentsOf as
        // a new file.
        const auto errFile = folder.folder.getSiblingFile (folder.folder.getFileName() + ".err");
        const int status = rendertest::shell (quoted (juce::File (binary)) + " " + arguments + " 2> " + quoted (errFile));
        const auto err = errFile.loadFileAsString();
        errFile.deleteFile();

        // The shell helper returns a wait status, so the exit code is read only after a normal
        // exit; a run ended by a signal fails here.
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 2) << err;
        // Stops at "(the " because the refused input is the vocal in some rows and the beat in
        // another.
        EXPECT_TRUE (err.startsWith ("tovel-render: standard output: is an input (the ")) << err;
        EXPECT_TRUE (err.contains ("refusing to write over it")) << err;
        EXPECT_EQ (juce::StringArray::fromLines (err.trimEnd()).size(), 1) << err;
        EXPECT_EQ (contentsOf (folder), before);
    }
}
