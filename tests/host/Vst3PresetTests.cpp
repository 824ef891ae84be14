// VST3 preset files between the plug-in as a host runs it and tovel-render: a preset that
// the framework's VST3 hosting writes with the SDK's preset writer rides in tovel-render
// like the settings it holds, and the presets tovel-render and the build write load into
// the plug-in with every parameter as written.

#include "HostFixtures.h"
#include "PluginReference.h"

#include <processor/Parameters.h>
#include <settings/Presets.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
// Each test starts with a freshly hosted plug-in and a temporary folder of its own. Settings then
// travel through preset files in one of two directions: a block taken from the hosted instance
// goes to the command-line renderer, whose audio is compared, or a file from disk goes into the
// instance, whose parameters are compared. Both directions reach the plug-in's preset calls
// through a visitor passed to getExtensions. Expected values are plain ones in the order of
// parameterIdTable and are normalised only when compared.
constexpr double sampleRate = 48000.0;

class Vst3Presets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, hostfixtures::vst3Bundle().getFullPathName());
        // Exactly one type is required because types[0] is read next; a fatal failure in SetUp
        // also keeps the test body from running without an instance.
        ASSERT_EQ (types.size(), 1);
        juce::String error;
        instance = format.createInstanceFromDescription (*types[0], sampleRate, 512, error);
        ASSERT_NE (instance, nullptr) << error;
        // TemporaryFile only picks an unused path, so the directory has to be made before file()
        // can name anything writable inside it.
        ASSERT_TRUE (folder.getFile().createDirectory());
    }

    juce::File file (const char* name) const { return folder.getFile().getChildFile (name); }

    /** Loads a preset file into the hosted instance as a host's preset browser does (what
        VST3PluginFormat::setStateFromVSTPresetFile does, by the call that replaces it). */
    bool loadPreset (const juce::MemoryBlock& preset)
    {
        // getExtensions calls back before it returns, so the result can be read straight
        // afterwards. If no VST3 client is visited, loaded stays false and the load counts as
        // failed.
        struct PresetLoader final : juce::ExtensionsVisitor
        {
            explicit PresetLoader (const juce::MemoryBlock& p)
                : preset (p) {}
            void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (preset); }
            const juce::MemoryBlock& preset;
            bool loaded = false;
        } loader (preset);

        instance->getExtensions (loader);
        return loader.loaded;
    }

    /** The hosted instance's parameters hold these plain values. */
    void expectSameParameters (const pluginreference::PlainValues& expected)
    {
        const auto hosted = instance->getParameters();

        // Relies on the hosted list starting with the parameters in table order; parameters the
        // host lists beyond the table are not compared.
        for (size_t i = 0; i < parameterIdTable.size(); ++i)
            EXPECT_FLOAT_EQ (hosted[(int) i]->getValue(), pluginreference::normalisedOf (i, expected[i])) << parameterIdTable[i];
    }

    // Declared before instance, so it is destroyed after the plug-in it created.
    juce::VST3PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::TemporaryFile folder;
};

// Writes two neighbouring channels, firstChannel and the one after it, as a stereo file, so audio
// must hold both.
void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, int firstChannel)
{
    juce::AudioBuffer<float> pair (2, audio.getNumSamples());
    pair.copyFrom (0, 0, audio, firstChannel, 0, audio.getNumSamples());
    pair.copyFrom (1, 0, audio, firstChannel + 1, 0, audio.getNumSamples());
    juce::WavAudioFormat wav;
    // The writer owns the stream, and its destruction on return completes the file before the
    // renderer opens it. 32 bits makes JUCE write float samples, so nothing is rounded to
    // integers.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 2, 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (pair, 0, pair.getNumSamples()));
}

// Returns an empty buffer after a failed read. ADD_FAILURE is used because gtest's fatal
// assertions work only in functions returning void.
juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    juce::AudioBuffer<float> audio;

    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read " << file.getFullPathName();
        return audio;
    }

    audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

} // namespace

TEST_F (Vst3Presets, PresetWrittenByTheHostRidesLikeTheSettingsItHolds)
{
    // Must describe the same settings as comparisonValues(), from which the second render's
    // options are built.
    hostfixtures::applyComparisonSettings (*instance);

    // What a host's "save preset" writes: the SDK's preset writer over the plug-in's
    // component and controller.
    struct PresetOfInstance final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { preset = client.getPreset(); }
        juce::MemoryBlock preset;
    } written;

    instance->getExtensions (written);
    // An empty block, as left when the visitor is never called, stops the test here.
    ASSERT_GT (written.preset.getSize(), 48u);
    ASSERT_TRUE (file ("host.vstpreset").replaceWithData (written.preset.getData(), written.preset.getSize()));

    const auto input = hostfixtures::makeRideInput (sampleRate);
    // Channels 0 and 1 of the input become the take, channels 2 and 3 the beat.
    writeFloatWav (file ("take.wav"), input, 0);
    writeFloatWav (file ("beat.wav"), input, 2);
    const juce::StringArray common { file ("take.wav").getFullPathName(), "--beat", file ("beat.wav").getFullPathName(), "-q" };

    juce::String output;
    auto fromPreset = common;
    fromPreset.addArray ({ "--state", file ("host.vstpreset").getFullPathName(), "-o", file ("preset.wav").getFullPathName() });
    ASSERT_EQ (pluginreference::runTovelRender (fromPreset, output), 0) << output;

    auto fromOptions = common;
    fromOptions.addArray (pluginreference::setOptionsFor (pluginreference::comparisonValues()));
    fromOptions.addArray ({ "-o", file ("options.wav").getFullPathName() });
    ASSERT_EQ (pluginreference::runTovelRender (fromOptions, output), 0) << output;

    const auto ridden = readWav (file ("preset.wav"));
    // -1 means that no difference was found.
    EXPECT_EQ (hostfixtures::firstDifference (ridden, readWav (file ("options.wav"))), -1);

    // A third render without settings guards against a hollow match: if preset and options were
    // both ignored, the first two renders would still agree.
    auto defaults = common;
    defaults.addArray ({ "-o", file ("defaults.wav").getFullPathName() });
    ASSERT_EQ (pluginreference::runTovelRender (defaults, output), 0) << output;
    EXPECT_NE (hostfixtures::firstDifference (ridden, readWav (file ("defaults.wav"))), -1) << "the preset's settings must change the ride";
}

TEST_F (Vst3Presets, PresetSavedByTheCommandLineLoadsIntoThePlugin)
{
    const char* const settings[] { "target=-23.5", "up=4", "down=7", "speed=35", "floor=-52", "quiet=5", "beat=40", "output=-3", "tovel=2.5", "mode=Read", "deess=60" };
    juce::StringArray arguments { "--save-preset", file ("tovel-render.vstpreset").getFullPathName(), "-q" };
    auto expected = pluginreference::defaults();

    // Each entry feeds both sides: "target=-23.5" is passed on unchanged after --set, and is also
    // split into the id "target" and the value -23.5 for the expected table.
    for (auto* setting : settings)
    {
        arguments.addArray ({ "--set", setting });
        const auto text = juce::String (setting);
        const auto id = text.upToFirstOccurrenceOf ("=", false, false);
        // "Read" is not a number and would parse as 0, so the plain value of that choice, 2, is
        // given directly.
        const auto value = id == "mode" ? 2.0f : text.fromFirstOccurrenceOf ("=", false, false).getFloatValue();

        for (size_t i = 0; i < parameterIdTable.size(); ++i)
            if (id == parameterIdTable[i])
                expected[i] = value;
    }

    juce::String output;
    ASSERT_EQ (pluginreference::runTovelRender (arguments, output), 0) << output;

    juce::MemoryBlock preset;
    ASSERT_TRUE (file ("tovel-render.vstpreset").loadFileAsData (preset));
    ASSERT_TRUE (loadPreset (preset));
    expectSameParameters (expected);
    // Ties the number 2 used above to the name the plug-in shows for it.
    EXPECT_EQ (instance->getParameters()[modeIndex]->getCurrentValueAsText(), "Read");
}

TEST_F (Vst3Presets, FactoryPresetFilesLoadAsTheProgramsOfTheSameName)
{
    const juce::File presetFolder (TOVEL_FACTORY_PRESET_DIR);
    // Equal counts, together with loading each program's file by name below, rule out leftover
    // files that belong to no program.
    ASSERT_EQ (presetFolder.getNumberOfChildFiles (juce::File::findFiles, "*.vstpreset"), (int) presetTable.size());

    // Backwards, so that each file has to move every parameter it holds.
    for (int index = (int) presetTable.size() - 1; index >= 0; --index)
    {
        const auto name = juce::String (presetTable[(size_t) index].name);
        SCOPED_TRACE (name);
        juce::MemoryBlock preset;
        // A slash cannot be part of a file name, so "Talk / podcast" is looked up as "Talk -
        // podcast.vstpreset".
        ASSERT_TRUE (presetFolder.getChildFile (name.replaceCharacter ('/', '-') + ".vstpreset").loadFileAsData (preset));
        ASSERT_TRUE (loadPreset (preset));

        expectSameParameters (pluginreference::program ((size_t) index));
    }
}
