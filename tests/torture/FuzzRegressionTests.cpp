// Replays every input the fuzz targets start from (tests/fuzz/corpus/) and every input
// that once broke one of them (tests/fuzz/regressions/) through the same property checks,
// so a fixed finding stays fixed in the normal test run. tovel-render's setting inputs are
// replayed with its own tests (tests/tools/SettingFuzzRegressionTests.cpp).

#include <fuzz/FuzzChecks.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{
using Check = std::function<std::string (const uint8_t*, size_t)>;

struct Target
{
    const char* folder;
    Check check;
};

juce::Array<juce::File> inputsOf (const char* folder)
{
    const juce::File root (TOVEL_FUZZ_INPUTS);
    juce::Array<juce::File> files;

    for (const auto* kind : { "corpus", "regressions" })
        files.addArray (root.getChildFile (kind).getChildFile (folder).findChildFiles (juce::File::findFiles, false));

    files.sort();
    return files;
}
/** Overwrites the first occurrence of one text in a block with another of the same length. */
void overwrite (juce::MemoryBlock& block, const std::string& from, const std::string& to)
{
    ASSERT_EQ (from.size(), to.size());
    auto* begin = static_cast<char*> (block.getData());
    auto* end = begin + block.getSize();
    auto* found = std::search (begin, end, from.begin(), from.end());
    ASSERT_NE (found, end) << from;
    std::copy (to.begin(), to.end(), found);
}
} // namespace

TEST (FuzzRegressions, KeptInputsStillHoldEveryProperty)
{
    TovelProcessor processor;
    FontSet fonts = FontSet::createEmbedded();

    const Target targets[] = {
        { "state", [&] (const uint8_t* d, size_t n)
          { return fuzzchecks::checkStateRestore (processor, d, n); } },
        { "typed", [&] (const uint8_t* d, size_t n)
          { return fuzzchecks::checkTypedValue (processor, fonts, d, n); } },
    };

    for (const auto& target : targets)
    {
        const auto files = inputsOf (target.folder);
        ASSERT_FALSE (files.isEmpty()) << "no kept inputs for " << target.folder << " under " << TOVEL_FUZZ_INPUTS;

        for (const auto& file : files)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
            EXPECT_EQ (target.check (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize()), "")
                << target.folder << "/" << file.getFileName();
        }
    }
}

TEST (FuzzRegressions, ChecksCatchABrokenStateBlock)
{
    // The state check has to reject what it exists to reject; otherwise every replay
    // above would pass trivially.
    TovelProcessor processor;
    juce::MemoryBlock good;
    processor.getStateInformation (good);
    ASSERT_EQ (fuzzchecks::checkStateBlock (processor, good), "");

    struct Case
    {
        const char* name;
        std::function<void (juce::MemoryBlock&)> damage;
    };

    const Case cases[] = {
        { "wrong magic", [] (juce::MemoryBlock& b)
          { static_cast<char*> (b.getData())[0] = 'X'; } },
        { "wrong length", [] (juce::MemoryBlock& b)
          { static_cast<uint8_t*> (b.getData())[4] ^= 1; } },
        { "no end byte", [] (juce::MemoryBlock& b)
          { static_cast<char*> (b.getData())[b.getSize() - 1] = ' '; } },
        { "value out of range", [] (juce::MemoryBlock& b)
          { overwrite (b, "id=\"target\" value=\"-18.0\"", "id=\"target\" value=\"-99.0\""); } },
        { "parameter missing", [] (juce::MemoryBlock& b)
          { overwrite (b, "id=\"speed\"", "id=\"speex\""); } },
    };

    for (const auto& c : cases)
    {
        auto damaged = good;
        c.damage (damaged);
        EXPECT_NE (fuzzchecks::checkStateBlock (processor, damaged), "") << c.name;
    }
}
