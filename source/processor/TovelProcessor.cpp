#include "TovelProcessor.h"

#include <editor/TovelEditor.h>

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
      parameters (*this, nullptr, "TOVEL", createParameterLayout())
{
    holdSnappedDefaults (parameters);

    for (size_t i = 0; i < parameterIdTable.size(); ++i)
        rawParameterValues[i] = parameters.getRawParameterValue (parameterIdTable[i]);

    // Sized for the default history period, so the scratch is never empty.
    gainScratch.resize ((size_t) historyPeriod);
    detectorScratch.resize ((size_t) historyPeriod);
    beatScratch.resize ((size_t) historyPeriod);
    pendingControlSteps.resize (controlStepsPerHistoryPeriod());

    setWideVectorsAllowed (true);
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

void TovelProcessor::prepareToPlay (double sampleRate, int)
{
    auto& s = rideState;
    updateBusChannels();
    const int inputChannels = busChannels.vocalBus;

    s.sampleRate = sampleRate;
    s.lookaheadSamples = (int) std::round (sampleRate * 0.025);

    s.delayLines.assign ((size_t) juce::jmax (inputChannels, 1),
                         std::vector<float> ((size_t) s.lookaheadSamples + 1, 0.0f));
    s.delayWriteIndex = 0;

    for (size_t c = 0; c < delayLineOfChannel.size(); ++c)
        delayLineOfChannel[c] = s.delayLines[juce::jmin (c, s.delayLines.size() - 1)].data();

    designDetectorFilters (s.vocalFilters, sampleRate);
    designDetectorFilters (s.beatFilters, sampleRate);

    s.levelPower = 1e-6;
    s.fastPower = 1e-9;
    s.beatPower = 1e-9;
    s.beatReferenceCount = 0;
    s.beatReferenceSum = 0.0;
    s.smoothedGainDb = 0.0;
    s.holdCounter = 0;
    s.heldActive = false;
    s.rampGain = 1.0f;
    s.rampStep = 0.0f;
    s.controlCountdown = 0;
    waitingInputs = {};

    s.fastCoeff = std::exp (-1.0 / (sampleRate * 0.01));
    s.attackCoeff = std::exp (-1.0 / (sampleRate * 0.03));
    s.beatCoeff = std::exp (-1.0 / (sampleRate * 1.5));
    s.returnCoeff = std::exp (-16.0 / (sampleRate + sampleRate));
    s.readCoeff = std::exp (-16.0 / (sampleRate * 0.015));
    s.breathCoeff = std::exp (-16.0 / (sampleRate * 0.06));

    s.beatReferenceLength = (int) (sampleRate * 5.0);
    s.holdLength = (int) (sampleRate * 0.15);
    s.lastSpeed = -1.0f;

    setLatencySamples (s.lookaheadSamples);

    historyPeriod = juce::jmax (1, (int) (sampleRate / 60.0));
    historyCountdown = historyPeriod;
    gainScratch.assign ((size_t) historyPeriod, 0.0f);
    detectorScratch.assign ((size_t) historyPeriod, 0.0f);
    beatScratch.assign ((size_t) historyPeriod, 0.0f);
    pendingControlSteps.assign (controlStepsPerHistoryPeriod(), {});
}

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
