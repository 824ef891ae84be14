// Replays the kept inputs of tovel-render's fuzz targets (tests/fuzz/corpus/<target> and
// tests/fuzz/regressions/<target>) through their property checks, as
// tests/torture/FuzzRegressionTests.cpp does for the processor's targets.

#include <fuzz/SettingFuzzCheck.h>
#include <fuzz/StateFileFuzzCheck.h>

#include <gtest/gtest.h>

TEST (FuzzRegressions, KeptToolInputsStillHoldTheirProperties)
{
    struct Target
    {
        const char* folder;
        // Returns an empty string when the property holds, otherwise a text that the failed
        // comparison prints.
        std::string (*check) (const uint8_t*, size_t);
    };

    // Each folder name must match a directory under both corpus and regressions; the two lists are
    // joined, so either one may be empty.
    const Target targets[] = { { "setting", fuzzchecks::checkParameterSetting }, { "statefile", fuzzchecks::checkStateFile } };
    const juce::File root (TOVEL_FUZZ_INPUTS);

    for (const auto& target : targets)
    {
        juce::Array<juce::File> files;

        for (const auto* kind : { "corpus", "regressions" })
            files.addArray (root.getChildFile (kind).getChildFile (target.folder).findChildFiles (juce::File::findFiles, false));

        // Without this, a wrong path would replay nothing and pass. It ends the whole test, so the
        // targets after it are not replayed either.
        ASSERT_FALSE (files.isEmpty()) << "no kept " << target.folder << " inputs under " << TOVEL_FUZZ_INPUTS;

        for (const auto& file : files)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
            // A broken property is recorded and the loop goes on to the remaining inputs.
            EXPECT_EQ (target.check (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize()), "")
                << target.folder << "/" << file.getFileName();
        }
    }
}
