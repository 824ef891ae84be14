/*
 * Checks the built LV2 bundle from two sides: as text, through manifest.ttl and what the lv2ls and
 * lv2info tools print, and as a running plug-in hosted by juce::LV2PluginFormat. The text tests
 * run a tool with runWithBuiltLv2Path, and the port checks read its report through parsePorts. The
 * Lv2Hosting fixture finds the bundle by its URI and leaves one description in types, from which
 * createInstance makes instances. The hosted tests hold latency and audio against pluginreference
 * and the built VST3, and the last one hands back altered state text.
 */
#include "HostFixtures.h"
#include "PluginReference.h"

#include <gtest/gtest.h>

#include <regex>

#include <cstdio>
#include <map>

namespace
{
constexpr double hostSampleRate = 48000.0;
constexpr int hostBlockSize = 512;

/** Runs a command through the shell with LV2_PATH set to the build's LV2 folder only, and
    returns what it printed. */
juce::String runWithBuiltLv2Path (const juce::String& command)
{
    // LV2_PATH names folders that hold bundles, not a bundle itself, hence the parent directory.
    const auto path = hostfixtures::lv2Bundle().getParentDirectory().getFullPathName();
    // Error output is folded into the same text, so a tool's complaint ends up in the failure
    // message. The quotes keep a path with spaces in one piece.
    const auto line = "LV2_PATH=" + path.quoted ('\'') + " " + command + " 2>&1";
    juce::String output;

    // When the pipe can't be opened, the result stays empty. The status from pclose isn't looked
    // at, so a failed command shows only through its text.
    if (auto* pipe = popen (line.toRawUTF8(), "r"))
    {
        char chunk[4096];

        // fread gives 0 at the end of the output, which ends the loop. The text is added by its
        // length n, as chunk has no closing zero.
        for (size_t n; (n = fread (chunk, 1, sizeof (chunk), pipe)) > 0;)
            output += juce::String::fromUTF8 (chunk, (int) n);

        pclose (pipe);
    }

    return output;
}

/** What lv2info says about one port. */
struct PortInfo
{
    // A list, because one port has several types: its direction and its kind are separate URIs.
    juce::StringArray types;
    juce::String symbol, group, designation;
};

/** The "Port N:" blocks of lv2info's report, by index. */
std::map<int, PortInfo> parsePorts (const juce::String& report)
{
    std::map<int, PortInfo> ports;
    PortInfo* current = nullptr;
    // True from a "Type:" line until a line that is neither another one nor starts with "http":
    // further types follow on lines of their own, without a label.
    bool inTypes = false;

    for (const auto& rawLine : juce::StringArray::fromLines (report))
    {
        const auto line = rawLine.trim();

        if (line.startsWith ("Port ") && line.endsWithChar (':'))
        {
            // "Port 3:" is cut to "3:", then to "3", and gives index 3. The [] creates the entry,
            // so a port with no further lines is in the map too.
            current = &ports[line.fromFirstOccurrenceOf ("Port ", false, false).upToFirstOccurrenceOf (":", false, false).getIntValue()];
            continue;
        }

        // Lines before the first port heading describe the plug-in itself and belong to no port.
        if (current == nullptr)
            continue;

        // Cut at the first colon only, so a value that is a URI keeps its own colons.
        const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();

        if (line.startsWith ("Type:"))
        {
            current->types.add (value);
            inTypes = true;
        }
        else if (inTypes && line.startsWith ("http"))
        {
            // Takes the whole line rather than value, which has lost the URI's scheme at the first
            // colon.
            current->types.add (line);
        }
        else
        {
            inTypes = false;

            if (line.startsWith ("Symbol:"))
                current->symbol = value;
            else if (line.startsWith ("Group:"))
                current->group = value;
            else if (line.startsWith ("Designation:"))
                current->designation = value;
        }
    }

    return ports;
}

TEST (Lv2Bundle, ManifestNamesTheAbsoluteUri)
{
    const juce::String uri (TOVEL_LV2_URI);
    EXPECT_TRUE (uri.startsWith ("https://")) << "an LV2 URI must be absolute: " << uri;

    const auto manifest = hostfixtures::lv2Bundle().getChildFile ("manifest.ttl").loadFileAsString();
    // The match spans the line break and the tab, so it depends on the manifest's layout as well
    // as on the URI.
    EXPECT_TRUE (manifest.contains ("<" + uri + ">\n\ta lv2:Plugin")) << manifest;
    EXPECT_FALSE (manifest.contains ("<Tovel>")) << "the bare name is no URI a host can load";
}

TEST (Lv2Bundle, ListedByLv2lsWithItsUri)
{
    // The trim drops the closing line break, which would otherwise count as one more, empty line.
    // As error output is in the text too, a warning from lv2ls also breaks the count of one.
    const auto listed = juce::StringArray::fromLines (runWithBuiltLv2Path ("lv2ls").trim());
    ASSERT_EQ (listed.size(), 1) << listed.joinIntoString ("\n");
    EXPECT_EQ (listed[0], TOVEL_LV2_URI);
}

TEST (Lv2Bundle, Lv2infoShowsNameVendorLatencyPresetsAndPorts)
{
    const auto report = runWithBuiltLv2Path (juce::String ("lv2info ") + TOVEL_LV2_URI);
    const auto lines = juce::StringArray::fromLines (report);

    // The value of the first line that starts with this label, whatever its indentation; a label
    // that comes again further down is not reached. A missing label gives an empty string, which
    // then fails the expectation.
    auto field = [&lines] (const juce::String& name)
    {
        for (const auto& line : lines)
            if (line.trim().startsWith (name + ":"))
                return line.fromFirstOccurrenceOf (":", false, false).trim();

        return juce::String();
    };

    EXPECT_EQ (field ("Name"), "Tovel") << report;
    EXPECT_EQ (field ("Author"), "Quenmoor");
    EXPECT_TRUE (field ("Has latency").startsWith ("yes"));

    // lv2info lists the presets one a line under "Presets:", in no fixed order.
    juce::StringArray presets;
    // indexOf gives -1 for a missing heading, so i starts at 0 and "i > 0" skips the loop; the
    // empty list then fails the comparison below. The heading must match exactly, its tab and
    // trailing space included. A blank line or the end of the report ends the list.
    for (int i = lines.indexOf ("\tPresets: ") + 1; i > 0 && i < lines.size() && lines[i].trim().isNotEmpty(); ++i)
        presets.add (lines[i].trim());

    presets.sort (false);
    juce::StringArray expectedPresets { "Default", "Rap - tight", "Singing - smooth", "Ballad - gentle",
                                        "Ad-libs + doubles", "Talk / podcast", "Live tracking" };
    expectedPresets.sort (false);
    EXPECT_EQ (presets, expectedPresets) << report;

    const auto uri = juce::String (TOVEL_LV2_URI);
    const auto audio = juce::String ("http://lv2plug.in/ns/lv2core#AudioPort");
    const auto input = juce::String ("http://lv2plug.in/ns/lv2core#InputPort");
    const auto output = juce::String ("http://lv2plug.in/ns/lv2core#OutputPort");
    const auto left = juce::String ("http://lv2plug.in/ns/ext/port-groups#left");
    const auto right = juce::String ("http://lv2plug.in/ns/ext/port-groups#right");

    struct ExpectedPort
    {
        int index;
        const char* symbol;
        bool isInput;
        const char* group;
        // Refers to left or right above, which outlive the table.
        const juce::String& side;
    };
    const ExpectedPort expected[] {
        { 0, "audio_in_1", true, "input_group_1", left },
        { 1, "audio_in_2", true, "input_group_1", right },
        { 2, "audio_in_3", true, "input_group_2", left },
        { 3, "audio_in_4", true, "input_group_2", right },
        { 4, "audio_out_1", false, "output_group_1", left },
        { 5, "audio_out_2", false, "output_group_1", right },
    };

    const auto ports = parsePorts (report);
    int audioPorts = 0;

    for (const auto& [index, port] : ports)
        audioPorts += port.types.contains (audio) ? 1 : 0;

    // The loop below looks up only the expected indices, so this count is what notices a seventh
    // audio port.
    EXPECT_EQ (audioPorts, (int) std::size (expected)) << "vocal and beat in, stereo each, and the stereo output";

    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.symbol);
        // Stops the test here when the port is missing, since at() would throw.
        ASSERT_EQ (ports.count (e.index), 1u);
        const auto& port = ports.at (e.index);
        EXPECT_TRUE (port.types.contains (audio));
        EXPECT_TRUE (port.types.contains (e.isInput ? input : output));
        EXPECT_EQ (port.symbol, e.symbol);
        // lv2info gives the group as a full URI: the plug-in's URI, a colon and the group's
        // symbol.
        EXPECT_EQ (port.group, uri + ":" + e.group);
        EXPECT_EQ (port.designation, e.side);
    }
}

/** The LV2 bundle loaded through the framework's LV2 hosting, finding it only in the
    build tree. */
class Lv2Hosting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        {
            // Lives only while the format is constructed; the search below runs after it is gone.
            hostfixtures::ScopedEmptyHome emptyHome;
            format = std::make_unique<juce::LV2PluginFormat>();
        }

        // The flags ask for a recursive search and no asynchronous instantiation. For LV2 the
        // strings found are plug-in URIs, not file paths.
        const auto found = format->searchPathsForPlugins (juce::FileSearchPath (hostfixtures::lv2Bundle().getParentDirectory().getFullPathName()),
                                                          true, false);
        ASSERT_TRUE (found.contains (TOVEL_LV2_URI)) << found.joinIntoString (", ");

        // The URI stands where other formats take a file path.
        format->findAllTypesForFile (types, TOVEL_LV2_URI);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use types[0]
        // unchecked.
        ASSERT_EQ (types.size(), 1);
    }

    // May return null: the ASSERT macros work only in functions that return void, so this one
    // records the failure with EXPECT and the caller must check the pointer.
    std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription (*types[0], hostSampleRate, hostBlockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    std::unique_ptr<juce::LV2PluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> types;
};

TEST_F (Lv2Hosting, DescriptionBusesAndLatency)
{
    EXPECT_EQ (types[0]->name, "Tovel");
    EXPECT_EQ (types[0]->manufacturerName, "Quenmoor");
    EXPECT_FALSE (types[0]->isInstrument);

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    hostfixtures::expectTovelBuses (*instance, false);

    instance->prepareToPlay (hostSampleRate, hostBlockSize);
    const int latency = pluginreference::latencyAt (hostSampleRate);
    // An LV2 plug-in reports its latency through its latency port, written as it runs.
    juce::AudioBuffer<float> silence (hostfixtures::bufferChannels, hostBlockSize);
    // A new AudioBuffer's samples are not initialised, so the silence has to be written.
    silence.clear();
    // The audio that comes back is dropped; the block is run only so that the latency port gets
    // written.
    hostfixtures::render (*instance, silence, hostBlockSize);
    EXPECT_EQ (hostfixtures::latencyOnceReported (*instance, latency), latency);
    instance->releaseResources();
}

TEST_F (Lv2Hosting, ProcessingEqualsTheRideEngineAndTheVst3SampleForSample)
{
    auto lv2 = createInstance();
    ASSERT_NE (lv2, nullptr);
    lv2->enableAllBuses();
    // Both plug-ins get the same settings before prepareToPlay, and below they get the same rate,
    // block size and input, so a difference can only come from how they process.
    hostfixtures::applyComparisonSettings (*lv2);

    lv2->prepareToPlay (hostSampleRate, hostBlockSize);

    juce::VST3PluginFormat vst3Format;
    juce::OwnedArray<juce::PluginDescription> vst3Types;
    vst3Format.findAllTypesForFile (vst3Types, hostfixtures::vst3Bundle().getFullPathName());
    ASSERT_EQ (vst3Types.size(), 1);
    juce::String error;
    auto vst3 = vst3Format.createInstanceFromDescription (*vst3Types[0], hostSampleRate, hostBlockSize, error);
    ASSERT_NE (vst3, nullptr) << error;
    vst3->enableAllBuses();
    hostfixtures::applyComparisonSettings (*vst3);
    vst3->prepareToPlay (hostSampleRate, hostBlockSize);

    const auto input = hostfixtures::makeRideInput (hostSampleRate);
    // The reference needs no plug-in: the same comparison settings, turned into plain values and
    // then into engine settings, drive the ride engine directly.
    const auto own = pluginreference::ride (input, hostSampleRate, hostBlockSize,
                                            pluginreference::engineSettingsOf (pluginreference::comparisonValues()));
    const auto throughLv2 = hostfixtures::render (*lv2, input, hostBlockSize);
    const auto throughVst3 = hostfixtures::render (*vst3, input, hostBlockSize);

    // Three silent results would be equal as well, so the reference must first show a level above
    // 0.01 on its first channel.
    EXPECT_GT (own.getRMSLevel (0, 0, own.getNumSamples()), 0.01f) << "the fixture must produce sound";
    EXPECT_EQ (hostfixtures::firstDifference (throughLv2, own), -1);
    EXPECT_EQ (hostfixtures::firstDifference (throughLv2, throughVst3), -1);

    lv2->releaseResources();
    vst3->releaseResources();
}
} // namespace

// A damaged state handed back by the host (a session whose state text was damaged): the
// plug-in ignores it and keeps the state it had. The framework's LV2 wrapper decodes the
// text by allocating the size before its dot, negative or huge as it may be.
TEST_F (Lv2Hosting, DamagedStateTextIsIgnoredAndTheStateKept)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    juce::MemoryBlock fresh;
    instance->getStateInformation (fresh);
    const auto freshText = fresh.toString().toStdString();

    // A state with Target moved is taken: the check lets the plug-in's own through. (The
    // text is the framework's base64 of the plug-in's block, which the host keeps as it is.)
    const std::regex stateText ("StateString> \"([^\"]+)\"");
    std::smatch found;
    // Group 1 is the text between the quotes; its position and length are used again below to put
    // the new text in the same place.
    ASSERT_TRUE (std::regex_search (freshText, found, stateText)) << freshText;
    juce::MemoryBlock block;
    ASSERT_TRUE (block.fromBase64Encoding (found[1].str()));
    // Built with an explicit size, so a zero byte within the block doesn't cut it short.
    std::string moved (static_cast<const char*> (block.getData()), block.getSize());
    const auto target = moved.find ("id=\"target\" value=\"-18.0\"");
    ASSERT_NE (target, std::string::npos);
    // 25 is the length of the text searched for: 11 for the id, a space, and 13 for the value. The
    // new text is as long, so the block keeps its size and later bytes stay where they were.
    moved.replace (target, 25, "id=\"target\" value=\"-24.0\"");
    const juce::MemoryBlock movedBlock (moved.data(), moved.size());
    const auto keptText = freshText.substr (0, (size_t) found.position (1)) + movedBlock.toBase64Encoding().toStdString()
                          + freshText.substr ((size_t) (found.position (1) + found.length (1)));
    const juce::MemoryBlock kept (keptText.data(), keptText.size());

    instance->setStateInformation (kept.getData(), (int) kept.getSize());
    juce::MemoryBlock taken;
    instance->getStateInformation (taken);
    // The loop below compares with kept, so it means something only if the plug-in really holds
    // that state now.
    ASSERT_EQ (taken.toString(), kept.toString());

    const std::regex sizePrefix ("StateString> \"[0-9]+\\.");

    // A negative size, one too large for 32 bits, the largest 32-bit signed value, and an
    // ordinary-looking number.
    for (const auto* prefix : { "-5", "99999999999", "2147483647", "4000" })
    {
        const auto damaged = std::regex_replace (kept.toString().toStdString(), sizePrefix, std::string ("StateString> \"") + prefix + ".");
        // regex_replace returns its input unchanged when nothing matches, or when the size already
        // was this number; the round would then test nothing.
        ASSERT_NE (damaged, kept.toString().toStdString());
        instance->setStateInformation (damaged.data(), (int) damaged.size());

        juce::MemoryBlock after;
        instance->getStateInformation (after);
        EXPECT_EQ (after.toString(), kept.toString()) << "size prefix " << prefix;
    }
}
