/*
 * Loads the built VST3 bundle as a host would and checks what the host gets to see: description,
 * buses, latency, parameters, programs, saved state and audio. SetUp scans the bundle, and the
 * tests make instances from the one description found. Expected values come from parameterTable
 * and pluginreference, so the plug-in is not measured against itself. The audio and latency tests
 * prepare an instance before they use it and release it afterwards; the state tests work on
 * instances that were never prepared.
 */
#include "HostFixtures.h"
#include "PluginReference.h"

#include <processor/Parameters.h>

#include <gtest/gtest.h>

namespace
{
constexpr double hostSampleRate = 48000.0;
constexpr int hostBlockSize = 512;

// In program order, because the program list is compared by index.
const char* const presetNames[] { "Default", "Rap - tight", "Singing - smooth", "Ballad - gentle",
                                  "Ad-libs + doubles", "Talk / podcast", "Live tracking" };

/** Loads the built Tovel.vst3 through the framework's VST3 hosting, as a host's scanner
    and its plug-in slots do. */
class Vst3Hosting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (hostfixtures::vst3Bundle().isDirectory()) << hostfixtures::vst3Bundle().getFullPathName();
        format.findAllTypesForFile (types, hostfixtures::vst3Bundle().getFullPathName());
        // A fatal failure here keeps the test body from running, so types[0] exists in every test.
        ASSERT_EQ (types.size(), 1) << "one effect class in the module";
    }

    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate = hostSampleRate)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], sampleRate, hostBlockSize, error);
        // Not fatal, since ASSERT_NE cannot be used in a function that returns a value; callers
        // check for null before they use the instance.
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    /** The raw IComponent state inside the host's saved state of an instance. */
    static juce::MemoryBlock componentState (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock hostState;
        instance.getStateInformation (hostState);
        juce::MemoryBlock component;

        // The host's state is XML in a binary wrapping, with the component's bytes as base64 text
        // in one element. If the XML or the element is missing, the result is an empty block,
        // which the size check in the calling test catches.
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (auto* element = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (element->getAllSubText());

        return component;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
};

TEST_F (Vst3Hosting, ScanShowsOneEffectByQuenmoor)
{
    const auto& description = *types[0];
    EXPECT_EQ (description.name, "Tovel");
    EXPECT_EQ (description.manufacturerName, "Quenmoor");
    EXPECT_EQ (description.version, TOVEL_VERSION_STRING);
    EXPECT_EQ (description.category, "Fx|Dynamics");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);

    // The channels are the component's: JUCE 7's scan creates it to count them, JUCE 8's
    // reads the bundle's module information file and leaves them to the instance.
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    const auto described = instance->getPluginDescription();
    EXPECT_EQ (described.name, "Tovel");
    EXPECT_EQ (described.numInputChannels, 4) << "vocal and beat, stereo each";
    EXPECT_EQ (described.numOutputChannels, 2);
}

TEST_F (Vst3Hosting, BusesAndTheirNames)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    hostfixtures::expectTovelBuses (*instance, true);

    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (instance->supportsDoublePrecisionProcessing());
}

TEST_F (Vst3Hosting, LatencyAfterPreparationIsTheProcessorsOwn)
{
    for (const auto sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (sampleRate);
        // A new instance for each rate, so that no latency is left over from the rate before.
        auto instance = createInstance (sampleRate);
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (sampleRate, hostBlockSize);

        const int latency = pluginreference::latencyAt (sampleRate);
        // With an expected latency of 0, the comparison below would also pass for a host that
        // never heard of any latency.
        EXPECT_GT (latency, 0);
        EXPECT_EQ (hostfixtures::latencyOnceReported (*instance, latency), latency);
        instance->releaseResources();
    }
}

TEST_F (Vst3Hosting, ParametersInLayoutOrderThenBypassThenProgram)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    const auto hosted = instance->getParameters();
    const int own = (int) parameterTable.size();
    // The two extra parameters are the bypass and the program selector, which follow the table's
    // own at the indices own and own + 1. The fatal check also keeps the indexing below in range.
    ASSERT_EQ (hosted.size(), own + 2);

    for (size_t i = 0; i < parameterTable.size(); ++i)
    {
        const auto& spec = parameterTable[i];
        EXPECT_EQ (hosted[(int) i]->getName (100), spec.name) << spec.id;
        // The table holds plain values and a host reads normalised ones, so the default is
        // converted first.
        EXPECT_FLOAT_EQ (hosted[(int) i]->getValue(), pluginreference::normalisedOf (i, spec.defaultValue)) << spec.id;
    }

    EXPECT_EQ (hosted[own]->getName (100), "Bypass");
    // Compares pointers: the bypass the host finds by its role must be the very object in the
    // list.
    EXPECT_EQ (instance->getBypassParameter(), hosted[own]);
    EXPECT_EQ (hosted[own + 1]->getName (100), "Program");
}

TEST_F (Vst3Hosting, ProgramListShowsTheSevenPresets)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    // Fatal, because the loop below uses the host's count to index presetNames.
    ASSERT_EQ (instance->getNumPrograms(), (int) std::size (presetNames));

    for (int i = 0; i < instance->getNumPrograms(); ++i)
        EXPECT_EQ (instance->getProgramName (i), presetNames[i]) << i;

    EXPECT_EQ (instance->getCurrentProgram(), 0);
}

TEST_F (Vst3Hosting, StateCarriesTheProcessorBlockThenTheWrapperTrailer)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    hostfixtures::applyComparisonSettings (*instance);

    // The processor's own block for the same settings, as tovel-render puts it into a
    // preset: the "VC2!" header, the length of the text that follows, the text.
    const juce::TemporaryFile presetFile (".vstpreset");
    // The same settings as applied to the instance above, given as plain values in text form; any
    // difference between the two would show up in the compared bytes.
    auto arguments = pluginreference::setOptionsFor (pluginreference::comparisonValues());
    arguments.addArray ({ "--save-preset", presetFile.getFile().getFullPathName(), "-q" });
    juce::String output;
    ASSERT_EQ (pluginreference::runTovelRender (arguments, output), 0) << output;
    juce::MemoryBlock preset;
    ASSERT_TRUE (presetFile.getFile().loadFileAsData (preset));
    const auto presetComponent = pluginreference::componentStateOf (preset);
    // The header is 4 bytes of "VC2!" and 4 of length, so there must be more than 8 bytes before
    // the length is read.
    ASSERT_GT (presetComponent.getSize(), 8u);
    ASSERT_EQ (std::memcmp (presetComponent.getData(), "VC2!", 4), 0);
    // The stored length covers the text alone. A text of 200 bytes makes a block of 8 + 200 = 208.
    const auto ownSize = 8 + (size_t) juce::ByteOrder::littleEndianInt (presetComponent.begin() + 4);
    // The preset's component has to go on after the processor's block. That remainder is cut off,
    // since only the block itself is compared.
    ASSERT_LT (ownSize, presetComponent.getSize());
    const juce::MemoryBlock own (presetComponent.getData(), ownSize);

    const auto component = componentState (*instance);
    // Strictly larger, which keeps memcmp inside both blocks and also demands that something
    // follows the processor's part.
    ASSERT_GT (component.getSize(), own.getSize());
    EXPECT_EQ (std::memcmp (component.getData(), own.getData(), own.getSize()), 0)
        << "the component state starts with the processor's own block";

    const juce::String trailerId ("JUCEPrivateData");
    // Reads the last 15 bytes of the state. The identifier is plain ASCII, so its length in
    // characters is also its length in bytes.
    const auto tail = juce::String::fromUTF8 (static_cast<const char*> (component.getData()) + component.getSize() - (size_t) trailerId.length(),
                                              trailerId.length());
    EXPECT_EQ (tail, trailerId);
}

TEST_F (Vst3Hosting, StateSavedFromOneInstanceRestoresIntoAnother)
{
    auto first = createInstance();
    auto second = createInstance();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    hostfixtures::applyComparisonSettings (*first);
    // Moves one more parameter than the comparison settings do. The top of its range is the choice
    // whose text is "Read", which the last line of the test looks for.
    hostfixtures::setNormalised (*first, modeIndex, 1.0f);
    // Bypass is set apart from the others because it is stored in a different part of the state,
    // the wrapper's trailer.
    first->getBypassParameter()->setValueNotifyingHost (1.0f);

    juce::MemoryBlock saved;
    first->getStateInformation (saved);
    second->setStateInformation (saved.getData(), (int) saved.getSize());

    const auto from = first->getParameters();
    const auto to = second->getParameters();
    ASSERT_EQ (from.size(), to.size());

    // Covers the parameters named in parameterIdTable; bypass is checked separately below.
    for (int i = 0; i < (int) parameterIdTable.size(); ++i)
        EXPECT_FLOAT_EQ (to[i]->getValue(), from[i]->getValue()) << parameterIdTable[(size_t) i];

    EXPECT_EQ (second->getBypassParameter()->getValue(), 1.0f) << "bypass comes back from the wrapper's trailer";
    EXPECT_EQ (to[modeIndex]->getCurrentValueAsText(), "Read");
}

TEST_F (Vst3Hosting, TwoInstancesAreIndependent)
{
    auto first = createInstance();
    auto second = createInstance();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    // Read before the first instance is touched, so that it shows whether any change leaks across.
    const auto untouched = second->getParameters()[targetIndex]->getValue();
    // The program comes first because a program brings its own target, which would replace the 0.1
    // set on the next line.
    first->setCurrentProgram (3);
    hostfixtures::setNormalised (*first, targetIndex, 0.1f);

    EXPECT_FLOAT_EQ (first->getParameters()[targetIndex]->getValue(), 0.1f);
    EXPECT_EQ (first->getCurrentProgram(), 3);
    EXPECT_EQ (second->getCurrentProgram(), 0);
    EXPECT_FLOAT_EQ (second->getParameters()[targetIndex]->getValue(), untouched);

    juce::MemoryBlock firstState, secondState;
    first->getStateInformation (firstState);
    second->getStateInformation (secondState);
    EXPECT_NE (firstState, secondState);
}

TEST_F (Vst3Hosting, ProcessingEqualsTheRideEngineSampleForSample)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    // Without the beat input, Follow Beat at full would have no sidechain to follow, and the
    // output would differ from the engine's.
    instance->enableAllBuses();
    hostfixtures::applyComparisonSettings (*instance);
    instance->prepareToPlay (hostSampleRate, hostBlockSize);

    const auto input = hostfixtures::makeRideInput (hostSampleRate);
    const auto hosted = hostfixtures::render (*instance, input, hostBlockSize);
    const auto own = pluginreference::ride (input, hostSampleRate, hostBlockSize,
                                            pluginreference::engineSettingsOf (pluginreference::comparisonValues()));

    // Guards the comparison below, which two silent buffers would pass as well.
    EXPECT_GT (own.getRMSLevel (0, 0, own.getNumSamples()), 0.01f) << "the fixture must produce sound";
    EXPECT_EQ (hostfixtures::firstDifference (hosted, own), -1);

    // The ride must really have moved the gain: the output is not just the delayed input.
    const auto latency = pluginreference::latencyAt (hostSampleRate);
    bool changed = false;
    // Output sample i belongs to input sample i - latency, so the loop starts at latency to keep
    // that index from going negative. One differing sample is enough. It reads the engine's
    // output, which the check above has compared with the hosted one.
    for (int i = latency; i < input.getNumSamples() && ! changed; ++i)
        changed = own.getSample (0, i) != input.getSample (0, i - latency);
    EXPECT_TRUE (changed);

    instance->releaseResources();
}
} // namespace
