#include "HostFixtures.h"

#include <processor/Parameters.h>
#include <processor/TovelProcessor.h>

#include <gtest/gtest.h>

namespace
{
constexpr double hostSampleRate = 48000.0;
constexpr int hostBlockSize = 512;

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
        ASSERT_EQ (types.size(), 1) << "one effect class in the module";
    }

    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate = hostSampleRate)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], sampleRate, hostBlockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    /** The raw IComponent state inside the host's saved state of an instance. */
    static juce::MemoryBlock componentState (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock hostState;
        instance.getStateInformation (hostState);
        juce::MemoryBlock component;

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
        auto instance = createInstance (sampleRate);
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (sampleRate, hostBlockSize);

        TovelProcessor direct;
        direct.prepareToPlay (sampleRate, hostBlockSize);

        EXPECT_GT (direct.getLatencySamples(), 0);
        EXPECT_EQ (hostfixtures::latencyOnceReported (*instance, direct.getLatencySamples()), direct.getLatencySamples());
        instance->releaseResources();
    }
}

TEST_F (Vst3Hosting, ParametersInLayoutOrderThenBypassThenProgram)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    TovelProcessor direct;

    const auto hosted = instance->getParameters();
    const auto own = direct.getParameters();
    ASSERT_EQ (own.size(), (int) parameterIdTable.size());
    ASSERT_EQ (hosted.size(), own.size() + 2);

    for (int i = 0; i < own.size(); ++i)
    {
        EXPECT_EQ (hosted[i]->getName (100), own[i]->getName (100)) << parameterIdTable[(size_t) i];
        EXPECT_FLOAT_EQ (hosted[i]->getValue(), own[i]->getDefaultValue()) << parameterIdTable[(size_t) i];
    }

    EXPECT_EQ (hosted[own.size()]->getName (100), "Bypass");
    EXPECT_EQ (instance->getBypassParameter(), hosted[own.size()]);
    EXPECT_EQ (hosted[own.size() + 1]->getName (100), "Program");
}

TEST_F (Vst3Hosting, ProgramListShowsTheSevenPresets)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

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

    TovelProcessor direct;
    hostfixtures::applyComparisonSettings (direct);
    juce::MemoryBlock own;
    direct.getStateInformation (own);

    const auto component = componentState (*instance);
    ASSERT_GT (component.getSize(), own.getSize());
    EXPECT_EQ (std::memcmp (component.getData(), own.getData(), own.getSize()), 0)
        << "the component state starts with the processor's own block";

    const juce::String trailerId ("JUCEPrivateData");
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
    hostfixtures::setNormalised (*first, modeIndex, 1.0f);
    first->getBypassParameter()->setValueNotifyingHost (1.0f);

    juce::MemoryBlock saved;
    first->getStateInformation (saved);
    second->setStateInformation (saved.getData(), (int) saved.getSize());

    const auto from = first->getParameters();
    const auto to = second->getParameters();
    ASSERT_EQ (from.size(), to.size());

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

    const auto untouched = second->getParameters()[targetIndex]->getValue();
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

TEST_F (Vst3Hosting, ProcessingEqualsTheProcessorSampleForSample)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    instance->enableAllBuses();
    hostfixtures::applyComparisonSettings (*instance);
    instance->prepareToPlay (hostSampleRate, hostBlockSize);

    // The hosted instances were prepared when they were created, before the settings
    // arrived: the processor used directly takes the same order.
    TovelProcessor direct;
    direct.prepareToPlay (hostSampleRate, hostBlockSize);
    hostfixtures::applyComparisonSettings (direct);

    const auto input = hostfixtures::makeRideInput (hostSampleRate);
    const auto hosted = hostfixtures::render (*instance, input, hostBlockSize);
    const auto own = hostfixtures::render (direct, input, hostBlockSize);

    EXPECT_GT (own.getRMSLevel (0, 0, own.getNumSamples()), 0.01f) << "the fixture must produce sound";
    EXPECT_EQ (hostfixtures::firstDifference (hosted, own), -1);

    // The ride must really have moved the gain: the output is not just the delayed input.
    const auto latency = direct.getLatencySamples();
    bool changed = false;
    for (int i = latency; i < input.getNumSamples() && ! changed; ++i)
        changed = own.getSample (0, i) != input.getSample (0, i - latency);
    EXPECT_TRUE (changed);

    instance->releaseResources();
}
}
