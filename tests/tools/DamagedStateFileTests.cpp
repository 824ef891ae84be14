// tovel-render --state run as a process on every kept damaged state (the fuzz findings in
// tests/fuzz/regressions/) and on files beyond the size limit: it never crashes or hangs,
// refuses with exit status 2 and one line, writes nothing, and stays within 300 MB.

#include <settings/StateBounds.h>

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <sys/resource.h>

namespace
{
struct Outcome
{
    int status = -1;
    juce::String output;
};

Outcome renderState (const juce::File& state, const juce::File& preset)
{
    juce::ChildProcess process;
    Outcome outcome;

    if (! process.start (juce::StringArray { TOVEL_RENDER_BINARY, "--state", state.getFullPathName(), "--save-preset", preset.getFullPathName() }))
        return outcome;

    outcome.output = process.readAllProcessOutput();

    // A bound on a hang, far above the fraction of a second a refusal takes.
    if (! process.waitForProcessToFinish (60000))
    {
        process.kill();
        outcome.output = "still running after 60 s";
        return outcome;
    }

    outcome.status = (int) process.getExitCode();
    return outcome;
}

/** The largest resident size of any finished child process, in MB. */
long largestChildMegabytes()
{
    rusage usage {};
    getrusage (RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss / 1024;
}
} // namespace

TEST (DamagedStateFiles, AreRefusedWithOneLineAndNothingWritten)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto preset = folder.getFile().getChildFile ("out.vstpreset");

    // The kept findings that are damaged (the older ones beside them are odd states that
    // load): settings files and presets, and the raw blocks the plug-in refuses.
    const auto regressions = juce::File (TOVEL_FUZZ_INPUTS).getChildFile ("regressions");
    juce::Array<juce::File> files;

    for (const auto& name : { "base64-negative.settings", "base64-eleven-digits.settings", "base64-int-max.settings",
                              "base64-negative.vstpreset", "base64-eleven-digits.vstpreset", "base64-int-max.vstpreset",
                              "nested-elements.settings", "one-character-deleted.settings" })
        files.add (regressions.getChildFile ("statefile").getChildFile (name));

    for (const auto& name : { "base64-negative", "base64-eleven-digits", "base64-int-max", "nested-elements", "many-attributes",
                              "trailer-size-past-start", "trailer-size-wraps", "trailer-only", "trailer-children-count",
                              "trailer-properties-count", "trailer-binary-size", "trailer-array-count", "trailer-nested" })
        files.add (regressions.getChildFile ("state").getChildFile (name));

    // A settings file of a million children, far over the size limit.
    const auto huge = folder.getFile().getChildFile ("Tovel.settings");
    {
        juce::FileOutputStream out (huge);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>";

        for (int i = 0; i < 1000000; ++i)
            out << "<VALUE name=\"x\" val=\"1\"/>";

        out << "</PROPERTIES>\n";
    }
    ASSERT_GT (huge.getSize(), statebounds::maxStateFileBytes);
    files.add (huge);

    for (const auto& file : files)
    {
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
        const auto outcome = renderState (file, preset);
        const auto lines = juce::StringArray::fromLines (outcome.output.trimEnd());

        EXPECT_EQ (outcome.status, 2) << file.getFileName() << ": " << outcome.output;
        EXPECT_EQ (lines.size(), 1) << file.getFileName() << ": " << outcome.output;
        EXPECT_TRUE (lines[0].startsWith ("tovel-render: --state " + file.getFullPathName() + ": ")) << outcome.output;
        EXPECT_FALSE (preset.exists()) << file.getFileName();
        preset.deleteFile();
    }

    EXPECT_LT (largestChildMegabytes(), 300);
}
