// Replays the parameter-setting fuzz target's kept inputs (tests/fuzz/corpus/setting and
// tests/fuzz/regressions/setting) through its property check, as
// tests/torture/FuzzRegressionTests.cpp does for the processor's targets.

#include <fuzz/SettingFuzzCheck.h>

#include <gtest/gtest.h>

TEST (FuzzRegressions, KeptSettingInputsStillHoldTheProperty)
{
    const juce::File root (TOVEL_FUZZ_INPUTS);
    juce::Array<juce::File> files;

    for (const auto* kind : { "corpus", "regressions" })
        files.addArray (root.getChildFile (kind).getChildFile ("setting").findChildFiles (juce::File::findFiles, false));

    ASSERT_FALSE (files.isEmpty()) << "no kept setting inputs under " << TOVEL_FUZZ_INPUTS;

    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
        EXPECT_EQ (fuzzchecks::checkParameterSetting (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize()), "")
            << file.getFileName();
    }
}
