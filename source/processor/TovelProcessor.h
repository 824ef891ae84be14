#pragma once

#include "HistoryPoint.h"
#include "ParameterWriteThread.h"
#include "Parameters.h"
#include "RideState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <limits>
#include <vector>

/** The one audio processor of Tovel: an automatic vocal level rider with a 25 ms
    lookahead. The same class runs in the VST3 plug-in, the LV2 plug-in, the standalone
    program and the command-line renderer.

    Threads: processBlock runs on the audio thread and owns rideState's plain fields and
    the writing side of the history. The message thread runs the 33 ms timer (Learn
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
        that drive the processor without a message loop, such as the command-line renderer. */
    void runTimerWork() { timerCallback(); }

    /** Called by the editor as it goes, on the host's thread: ends an open Write gesture
        where the framework may move the message loop to a thread the host does not know. */
    void editorClosing();

    /** Lets the detector filters run in AVX's eight lanes where the processor has them
        (the default); otherwise they run in SSE's four. The results are the same bit for
        bit; tests compare the two. Not while processBlock runs. */
    void setWideVectorsAllowed (bool allowed) noexcept;
    bool usesWideVectors() const noexcept { return wideVectors; }

    /** The processor's own parameter tree. */
    juce::AudioProcessorValueTreeState parameters;

    RideState rideState;
    HistoryRing history;
    std::atomic<int> historyWriteIndex { 0 };
    std::atomic<bool> beatPresent { false };

    /** Raw parameter values in parameterIdTable order, fetched once in the constructor. */
    std::array<std::atomic<float>*, parameterCount> rawParameterValues {};

    float getRawValue (ParameterIndex index) const noexcept { return rawParameterValues[(size_t) index]->load(); }
    int getHistoryPeriod() const noexcept { return historyPeriod; }

    /** The most vocal channels ridden; any beyond them pass through untouched. */
    static constexpr int maxVocalChannels = 8;

private:
    //==============================================================================
    /** The parameter values that hold for one block. Those that only control steps and
        history points use stay at zero in a block that reaches neither. */
    struct BlockParameters
    {
        float target, up, down, speed, floor, quiet, beat, output, tovel, deess;
        int mode;
        float outputGain; // 10^(output / 20), float
    };

    /** One stretch of a block that ends at a history point or at the block's end: the
        samples offset .. offset + length - 1 of the buses' channels. */
    struct SubBlock
    {
        float* const* vocal;
        int vocalChannels;
        const float* const* beat;
        int beatChannels;
        int offset;
        int length;
    };

    /** The channel counts processBlock works with, worked out when the layout changes
        rather than asked of the buses in every block. */
    struct BusChannels
    {
        int vocalBus = 0; // the vocal bus's channels; the beat's follow them in the buffer
        int vocal = 0;    // of those, the ones ridden
        int beat = 0;     // 0 while the beat bus is disabled
    };

    void updateBusChannels() noexcept;
    inline BlockParameters readBlockParameters (bool reachesControlStep) noexcept;
    inline void processSubBlock (const SubBlock& block, const BlockParameters& params) noexcept;
    void processWholeBlock (const SubBlock& wholeBlock) noexcept;
    void processAcrossHistoryPoints (const SubBlock& wholeBlock, const BlockParameters& params) noexcept;
    void updateSpeedDependentCoefficients (float speed, float floor) noexcept;
    void mixDetectorInputs (const SubBlock& block) noexcept;

    /** What one run of the detectors covers. */
    enum class DetectorPass
    {
        wholeSubBlock,  // mixing, the pipelined filters, the control steps, the ramp and the delay
        sampleBySample, // the same one sample at a time, for the smallest sub-blocks
        detectorsOnly   // only the detectors, over the mixed inputs waiting in the scratch
    };

    template <bool deEss, bool hasBeat, DetectorPass pass>
    void detectAndRide (const SubBlock& block, const BlockParameters& params, float deEssAmount, bool learning,
                        int learnLength) noexcept;
    template <bool deEss, bool hasBeat>
    void detectAndRideFewSamples (const SubBlock& block, const BlockParameters& params, float deEssAmount, bool learning,
                                  int learnLength) noexcept;
    template <bool deEss, bool hasBeat, DetectorPass pass, typename Filter>
    void detectAndRideWith (const SubBlock& block, const BlockParameters& params, float deEssAmount, bool learning,
                            int learnLength, Filter filter) noexcept;
    template <int vocalCount, int beatCount, bool reachesControlStep>
    forcedinline void rideFewSamplesAhead (const SubBlock& block, const BlockParameters* params) noexcept;
    bool followWaitingInputs() noexcept;
    forcedinline bool rideAheadOnly (const SubBlock& block) noexcept;
    /** Samples from one control step of the gain computer to the next. */
    static constexpr int controlPeriod = 16;

    /** What a control step needs of the per-sample detectors, as they stand where it falls. */
    struct ControlPoint
    {
        double levelPower, beatPower;
        int beatReferenceCount;
        bool heldActive;
    };

    /** A control step the pipelined pass came to, worked out after it: what it sees and
        the sample it falls on. */
    struct PendingControlStep
    {
        ControlPoint point;
        int index;
    };

    /** Moves the gain and returns the ramp step from rampGain toward the new gain. */
    float controlStep (const ControlPoint& point, float rampGain, bool hasBeat, const BlockParameters& params) noexcept;
    void applyDelayAndGain (const SubBlock& block) noexcept;
    int delaySample (float* const* vocal, int vocalChannels, int index, float gain, int writeIndex) noexcept;
    void writeHistoryPoint (float output) noexcept;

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
    int historyPeriod = 800;
    int historyCountdown = 800;
    bool writeGestureOpen = false;
    ParameterWriteThread parameterWrites;
    bool wideVectors = false;
    BusChannels busChannels;

    /** Each vocal channel's delay line, set in prepareToPlay; channels beyond the lines (a
        host that skipped prepareToPlay after a layout change) share the last one. */
    std::array<float*, maxVocalChannels> delayLineOfChannel {};

    /** Per-sample ride gain of the current sub-block, sized in prepareToPlay. */
    std::vector<float> gainScratch;

    /** The mono detector inputs (vocal, beat) of the current sub-block, sized in
        prepareToPlay like gainScratch. */
    std::vector<float> detectorScratch, beatScratch;

    /** The host's smallest blocks ride ahead of their detectors: each sample's mixed
        detector inputs wait in the scratch (from index 0) and are followed in one run at
        the next control step, history point, or change of what the detectors run with.
        Nothing waits while a Learn or a request is pending, so those see every sample
        exactly where they did. */
    struct WaitingInputs
    {
        int count = 0;
        float deEssPercent = -1.0f; // the De-ess value the waiting inputs are followed with
        bool hasBeat = false;

        /** Whether inputs arriving with this De-ess and beat bus can join the waiting
            ones: the detectors follow them all with the same settings. */
        bool arrivedWith (float deess, bool beat) const noexcept { return deess == deEssPercent && beat == hasBeat; }

        /** The last sub-block rode ahead and published what the ride stands at. Until a
            block reaches a control step or a history point, or what the detectors run
            with changes, a block changes nothing but its audio and the waiting inputs. */
        bool onlyAudioUntilNextStep = false;
    };

    WaitingInputs waitingInputs;

    /** The control steps of the current sub-block (one every 16 samples), sized with the
        scratch: a sub-block never outlasts a history period. */
    std::vector<PendingControlStep> pendingControlSteps;
    size_t controlStepsPerHistoryPeriod() const noexcept { return (size_t) (historyPeriod / controlPeriod + 2); }

    /** Output gain for the last Output value seen, so a block only pays for the power
        when Output moves. */
    float lastOutputDb = 0.0f;
    float lastOutputGain = 1.0f;

    /** The control step's last level and ride gain with their converted values; NaN
        keys match nothing, so the first control step works both out. */
    double lastLevelPower = std::numeric_limits<double>::quiet_NaN();
    double lastLevelDb = 0.0;
    float lastRampGainDb = std::numeric_limits<float>::quiet_NaN();
    float lastRampGain = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovelProcessor)
};
