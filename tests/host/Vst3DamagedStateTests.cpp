// Damaged component states handed to the built VST3 module through IComponent::setState,
// as a host does when it opens a damaged project or preset: the module must neither crash
// nor take the state, and must keep the one it had. The inputs are the project's kept fuzz
// findings (tests/fuzz/regressions/) and states made here beyond the size limit; whether
// the plug-in took a state is checked against what tovel-render says of the same file.

#include <pluginterfaces/vst/ivstcomponent.h>

#include "PluginReference.h"
#include "Vst3ModuleFixture.h"

#include <settings/StateBounds.h>

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace vst3module;

namespace
{
juce::MemoryBlock stateOf (Vst::IComponent& component)
{
    MemoryStream stream;
    EXPECT_EQ (component.getState (&stream), kResultOk);
    return { stream.data.data(), stream.data.size() };
}

/** A state's bytes as text, for comparisons that print what differs. */
std::string textOf (const juce::MemoryBlock& block)
{
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

void setState (Vst::IComponent& component, const juce::MemoryBlock& block)
{
    MemoryStream stream (block.getData(), block.getSize());
    component.setState (&stream);
}

/** The block with its first occurrence of one text replaced by another. */
juce::MemoryBlock replaced (const juce::MemoryBlock& block, const std::string& from, const std::string& to)
{
    const std::string text (static_cast<const char*> (block.getData()), block.getSize());
    const auto at = text.find (from);
    EXPECT_NE (at, std::string::npos) << from;

    if (at == std::string::npos)
        return block;

    const auto changed = text.substr (0, at) + to + text.substr (at + from.size());
    return { changed.data(), changed.size() };
}

juce::Array<juce::File> keptFindings()
{
    const auto root = juce::File (TOVEL_FUZZ_INPUTS).getChildFile ("regressions");
    auto files = root.getChildFile ("state").findChildFiles (juce::File::findFiles, false);
    files.addArray (root.getChildFile ("statefile").findChildFiles (juce::File::findFiles, false));
    files.sort();
    return files;
}
} // namespace

TEST_F (Vst3ModuleInstance, DamagedStatesAreIgnoredAndTheStateKept)
{
    // A state the wrapper saved itself, its trailer included, with one value changed:
    // taken, so the check before the wrapper lets Tovel's own states through.
    const auto fresh = stateOf (*component.get());
    const auto kept = replaced (fresh, "id=\"target\" value=\"-18.0\"", "id=\"target\" value=\"-24.0\"");
    setState (*component.get(), kept);
    ASSERT_EQ (textOf (stateOf (*component.get())), textOf (kept)) << "a state the plug-in saved, with Target at -24 dB, was not taken";

    struct Input
    {
        juce::String name;
        juce::MemoryBlock bytes;
        bool refusedByTheTool;
    };

    std::vector<Input> inputs;
    const auto scratch = juce::File::createTempFile (".vstpreset");

    for (const auto& file : keptFindings())
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
        juce::String output;
        const auto status = pluginreference::runTovelRender ({ "--force", "--state", file.getFullPathName(), "--save-preset", scratch.getFullPathName() }, output);
        ASSERT_GE (status, 0) << file.getFileName();
        inputs.push_back ({ file.getParentDirectory().getFileName() + "/" + file.getFileName(), bytes, status != 0 });
    }

    scratch.deleteFile();
    ASSERT_GT (inputs.size(), 20u) << "no kept findings under " << TOVEL_FUZZ_INPUTS;

    // Beyond the size limit: the state Tovel saved, padded with spaces inside its XML.
    auto padded = replaced (fresh, "<TOVEL>", "<TOVEL>" + std::string (statebounds::maxStateBytes, ' '));
    inputs.push_back ({ "a state block over the size limit", padded, true });

    for (const auto& input : inputs)
    {
        setState (*component.get(), kept);
        setState (*component.get(), input.bytes);
        const auto after = stateOf (*component.get());

        // What the tool refuses as a state the plug-in ignores. (What the tool takes may
        // be a settings file or a preset, which the plug-in does not take as a block.)
        if (input.refusedByTheTool)
            EXPECT_EQ (textOf (after), textOf (kept)) << input.name << ": refused by tovel-render, but it changed the plug-in's state";
    }
}
