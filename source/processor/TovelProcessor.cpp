#include "TovelProcessor.h"

#include <editor/TovelEditor.h>
#include <engine/RideEngine.h>
#include <settings/BlockSettings.h>

#include <cmath>

namespace
{
bool isMonoOrStereo (const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}

/** A new parameter tree holds each default taken through the range unsnapped (60.0000038
    for a Speed of 60), in its plain values and in its tree. JUCE 7 then replaces both
    with the snapped value; JUCE 8 skips a change within a float's rounding and keeps
    them. Both are set to the snapped value here, so that on either framework the ride
    starts from the defaults themselves and a fresh save writes "60.0". */
void holdSnappedDefaults (juce::AudioProcessorValueTreeState& parameters)
{
    // Tells the tree each parameter's value again: it takes the first report as it comes.
    for (auto* parameter : parameters.processor.getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());

    for (auto child : parameters.state)
        if (auto* parameter = parameters.getParameter (child.getProperty ("id").toString()))
            child.setProperty ("value", parameter->convertFrom0to1 (parameter->getValue()), nullptr);
}
} // namespace

//==============================================================================
TovelProcessor::TovelProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Vocal", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Beat", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "TOVEL", createParameterLayout()),
      engine (std::make_unique<RideEngine> (RideExchange { rideState, history, historyWriteIndex, beatPresent }))
{
    holdSnappedDefaults (parameters);

    for (size_t i = 0; i < parameterIdTable.size(); ++i)
        rawParameterValues[i] = parameters.getRawParameterValue (parameterIdTable[i]);

    updateBusChannels();
    startTimer (33);
}

TovelProcessor::~TovelProcessor()
{
    stopTimer();

    // A host must never be left with a touch on "tovel" that does not end.
    if (writeGestureOpen)
        if (auto* tovel = parameters.getParameter ("tovel"))
            tovel->endChangeGesture();
}

//==============================================================================
const juce::String TovelProcessor::getName() const { return "Tovel"; }

int TovelProcessor::getHistoryPeriod() const noexcept { return engine->getHistoryPeriod(); }

void TovelProcessor::prepareToPlay (double sampleRate, int)
{
    updateBusChannels();
    engine->prepare (sampleRate, busChannels.vocalBus);
    setLatencySamples (engine->getLookaheadSamples());
}

void TovelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The buses' channels straight from the host's buffer: the vocal bus comes first,
    // the beat follows it. A disabled beat bus has no channels.
    float* const* channels = buffer.getArrayOfWritePointers();
    const float* const* beat = busChannels.beat > 0 ? channels + busChannels.vocalBus : nullptr;
    const int numSamples = buffer.getNumSamples();
    const auto rawValue = [this] (ParameterIndex index)
    { return getRawValue (index); };
    readBlockSettings (blockSettings, rawValue);
    engine->process (channels, busChannels.vocal, beat, busChannels.beat, numSamples, blockSettings);
}

void TovelProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    auto vocal = getBusBuffer (buffer, true, 0);
    engine->processBypassed (vocal.getArrayOfWritePointers(), vocal.getNumChannels(), buffer.getNumSamples());
}

// Every change of the buses (layout, a bus enabled or disabled) comes through here, so
// the counts always match what the buses say.
void TovelProcessor::updateBusChannels() noexcept
{
    const int vocalBus = getBusCount (true) > 0 ? getChannelCountOfBus (true, 0) : 0;
    busChannels.vocalBus = vocalBus;
    busChannels.vocal = juce::jmin (vocalBus, RideEngine::maxVocalChannels);
    busChannels.beat = getBusCount (true) > 1 ? juce::jmin (getChannelCountOfBus (true, 1), RideEngine::maxBeatChannels) : 0;
}

void TovelProcessor::startLearn() { requestLearn (rideState); }

double TovelProcessor::learnProgress() const { return learnProgressOf (rideState); }

void TovelProcessor::releaseResources() {}

double TovelProcessor::getTailLengthSeconds() const { return 0.0; }
bool TovelProcessor::acceptsMidi() const { return false; }
bool TovelProcessor::producesMidi() const { return false; }
bool TovelProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* TovelProcessor::createEditor()
{
    return new TovelEditor (*this);
}

void TovelProcessor::processorLayoutsChanged()
{
    updateBusChannels();
}

bool TovelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainOutput = layouts.getMainOutputChannelSet();

    if (layouts.getMainInputChannelSet() != mainOutput || ! isMonoOrStereo (mainOutput))
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto& beat = layouts.inputBuses.getReference (1);

        if (! beat.isDisabled() && ! isMonoOrStereo (beat))
            return false;
    }

    return true;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TovelProcessor();
}
