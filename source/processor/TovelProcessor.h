#pragma once

#include "ParameterWriteThread.h"
#include "Parameters.h"
#include "RideView.h"

#include <engine/EngineSettings.h>
#include <engine/HistoryPoint.h>
#include <engine/RideState.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

class RideEngine;

/** The one audio processor of Tovel: an automatic vocal level rider with a 25 ms
    lookahead. The same class runs in the VST3 plug-in, the LV2 plug-in and the standalone
    program; the command-line renderer rides the same engine with the same parameter,
    preset and state logic (source/settings/) without it.

    It is the frame around the ride engine (RideEngine): buses, parameters, programs,
    saved state, the timer and the editor. processBlock hands the buses' channels and the
    parameters' values to the engine, which publishes into rideState, history,
    historyWriteIndex and beatPresent.

    Threads: processBlock runs on the audio thread, where the engine owns its state and
    the writing side of the exchange. The message thread runs the 33 ms timer (Learn
    result, Write-mode write-back), the editor and the program functions. Everything that
    crosses between them is an atomic. */
class TovelProcessor final : public juce::AudioProcessor,
                             private juce::Timer
{
public:
    TovelProcessor();
    ~TovelProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processorLayoutsChanged() override;

    //==============================================================================
    /** Starts (or restarts) a Learn of the vocal's average level. Message thread. */
    void startLearn();

    /** 0 when no Learn runs, else the measured share of the Learn, at most 1. */
    double learnProgress() const;

    /** Runs the timer's work at once (Learn result, Write-mode write-back), for callers
        that drive the processor without a message loop, such as the tests. */
    void runTimerWork() { timerCallback(); }

    /** Called by the editor as it goes, on the host's thread: ends an open Write gesture
        where the framework may move the message loop to a thread the host does not know. */
    void editorClosing();

    /** The processor's own parameter tree. */
    juce::AudioProcessorValueTreeState parameters;

    RideState rideState;
    HistoryRing history;
    std::atomic<int> historyWriteIndex { 0 };
    std::atomic<bool> beatPresent { false };

    /** Raw parameter values in parameterIdTable order, fetched once in the constructor. */
    std::array<std::atomic<float>*, parameterCount> rawParameterValues {};

    float getRawValue (ParameterIndex index) const noexcept { return rawParameterValues[(size_t) index]->load(); }
    int getHistoryPeriod() const noexcept;

    /** What the editor reads: the published values and the raw parameter values. */
    RideView getView() const noexcept { return { rideState, history, historyWriteIndex, beatPresent, rawParameterValues }; }

    /** The engine, for callers that include its header (tests). */
    const RideEngine& getEngine() const noexcept { return *engine; }

private:
    //==============================================================================
    /** The channel counts processBlock works with, worked out when the layout changes
        rather than asked of the buses in every block. */
    struct BusChannels
    {
        int vocalBus = 0; // the vocal bus's channels; the beat's follow them in the buffer
        int vocal = 0;    // of those, the ones ridden
        int beat = 0;     // 0 while the beat bus is disabled
    };

    void updateBusChannels() noexcept;

    void timerCallback() override;
    void applyLearnResult();
    void updateWriteBack();
    void endWriteGesture();

    /** False while the message thread is one that the framework started itself, from
        which no call may go to the host. */
    bool messageThreadIsTheHosts() const;

    /** Writes a parameter from the timer: at once on the host's thread, else through
        parameterWrites. */
    void writeNormalised (ParameterWriteThread::Slot slot, juce::RangedAudioParameter& parameter, float normalised);

    //==============================================================================
    // Selected by the host on any thread (a VST3 host may change programs from the audio
    // thread) and read by the editor on the message thread.
    std::atomic<int> currentProgram { 0 };
    bool writeGestureOpen = false;
    ParameterWriteThread parameterWrites;
    BusChannels busChannels;

    /** The parameters' values as the engine last took them (audio thread). */
    EngineSettings blockSettings;

    /** Made after the values it publishes into; held by pointer, so that only the
        processor's own files see the engine's header. */
    const std::unique_ptr<RideEngine> engine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovelProcessor)
};
