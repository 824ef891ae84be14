#pragma once

#include "Biquad.h"
#include "HistoryPoint.h"
#include "EngineSettings.h"
#include "RideState.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <limits>
#include <vector>

/** Where the engine publishes what it measures: values its owner keeps, so that readers
    on other threads find them under the owner's names. */
struct RideExchange
{
    RideState& rideState;
    HistoryRing& history;
    std::atomic<int>& historyWriteIndex;
    std::atomic<bool>& beatPresent;
};

/** The ride itself: everything the audio thread owns and does to the audio. It measures
    the vocal with a weighted detector, gates and holds it, moves a gain toward the Target
    every 16 samples, ramps it and applies it to the vocal delayed by a 25 ms lookahead;
    alongside it follows the beat, counts Learn and writes the history.

    Threads: prepare, process and processBypassed run on one thread (the audio thread) and
    never at the same time; process and processBypassed allocate nothing, take no lock
    and never wait. Everything the engine shares with other threads is an atomic of the
    exchange it was made with. */
class RideEngine final
{
public:
    explicit RideEngine (RideExchange exchange);

    /** Sizes the lookahead for vocalChannels (at least one line), designs the filters,
        sets the coefficients and restarts the detectors; the published values keep
        theirs. Not while a block is processed. */
    void prepare (double sampleRate, int vocalChannels);

    /** Rides numSamples of the vocal channels in place, with the beat channels (none:
        beat may be null) as the sidechain. Up to maxVocalChannels vocal and
        maxBeatChannels beat channels are used. Does nothing before prepare. */
    void process (float* const* vocal, int vocalChannels, const float* const* beat, int beatChannels, int numSamples,
                  const EngineSettings& settings) noexcept;

    /** A bypassed block: the vocal keeps its lookahead delay while the gain ramps to
        unity over one control step; the detectors rest, so the ride resumes from where
        it was. */
    void processBypassed (float* const* vocal, int vocalChannels, int numSamples) noexcept;

    /** Whether a block of numSamples reaches a control step or a history point, where
        every setting is looked at; any other block looks at Speed, Ignore Below and De-ess
        alone. A caller that reads its settings from atomics can leave the others as they
        were for such a block. */
    bool needsEverySetting (int numSamples) const noexcept
    {
        // A control step falls on the sample where its countdown reaches 0, a history
        // point after the sample where the history's does: a block reaches one when
        // either countdown is at most its length. The detectors' countdown has not yet
        // counted the inputs waiting for them.
        return numSamples >= std::min (s.controlCountdown - waitingInputs.count, historyCountdown);
    }

    /** Lets the detector filters run in AVX's eight lanes where the processor has them
        (the default); otherwise they run in SSE's four. The results are the same bit for
        bit. Not while a block is processed. */
    void setWideVectorsAllowed (bool allowed) noexcept;
    bool usesWideVectors() const noexcept { return wideVectors; }

    int getLookaheadSamples() const noexcept { return s.lookaheadSamples; }
    int getHistoryPeriod() const noexcept { return historyPeriod; }
    const std::vector<std::vector<float>>& getDelayLines() const noexcept { return s.delayLines; }
    int getDelayWriteIndex() const noexcept { return s.delayWriteIndex; }
    const DetectorChain& getVocalFilters() const noexcept { return s.vocalFilters; }

    /** The most vocal channels ridden; any beyond them pass through untouched. */
    static constexpr int maxVocalChannels = 8;
    /** The most beat channels followed (a stereo pair is averaged). */
    static constexpr int maxBeatChannels = 2;

private:
    //==============================================================================
    /** The settings that hold for one block, with the Output gain they make. Those that
        only control steps and history points use are not looked at in a block that
        reaches neither. */
    struct BlockParameters
    {
        const EngineSettings& settings;
        float outputGain; // 10^(output / 20), float
    };

    /** One stretch of a block that ends at a history point or at the block's end: the
        samples offset .. offset + length - 1 of the channels. */
    struct SubBlock
    {
        float* const* vocal;
        int vocalChannels;
        const float* const* beat;
        int beatChannels;
        int offset;
        int length;
    };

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

    /** What one run of the detectors covers. */
    enum class DetectorPass
    {
        wholeSubBlock,  // mixing, the pipelined filters, the control steps, the ramp and the delay
        sampleBySample, // the same one sample at a time, for the smallest sub-blocks
        detectorsOnly   // only the detectors, over the mixed inputs waiting in the scratch
    };

    /** The detectors', the gain computer's and the lookahead's state. */
    struct State
    {
        double fastCoeff = 0.0;
        double attackCoeff = 0.0;
        double releaseCoeff = 0.0;
        double beatCoeff = 0.0;
        double upCoeff = 0.0;
        double downCoeff = 0.0;
        double returnCoeff = 0.0;
        double readCoeff = 0.0;
        double breathCoeff = 0.0;
        double floorPower = 0.0001;
        double sampleRate = 48000.0;
        float lastSpeed = -1.0f;
        float lastFloor = 0.0f;
        float rampGain = 1.0f;
        float rampStep = 0.0f;
        int controlCountdown = 0;
        int beatReferenceLength = 240000;
        int holdLength = 7200;
        int lookaheadSamples = 480;
        int delayWriteIndex = 0;
        int holdCounter = 0;
        std::vector<std::vector<float>> delayLines;
        DetectorChain vocalFilters;
        DetectorChain beatFilters;
        double levelPower = 1e-6;
        double fastPower = 1e-9;
        double beatPower = 1e-9;
        double beatReferenceSum = 0.0;
        double beatReferenceDb = -100.0;
        double smoothedGainDb = 0.0;
        int beatReferenceCount = 0;
        bool heldActive = false;
        double learnSum = 0.0;
    };

    /** What the detectors depend on besides their inputs, in one place: Speed and Ignore
        Below make the envelope's and the gate's coefficients, De-ess and the beat bus
        choose the filters they run. Inputs that wait for the detectors are followed with
        the setup they arrived with, and inputs under another cannot join them. */
    struct DetectorSetup
    {
        float speed = -1.0f;
        float floor = 0.0f;
        float deEssPercent = -1.0f;
        bool hasBeat = false;

        static DetectorSetup of (const EngineSettings& settings, bool beat) noexcept
        {
            return { settings.speed, settings.floor, settings.deess, beat };
        }

        bool operator== (const DetectorSetup& other) const noexcept
        {
            return speed == other.speed && floor == other.floor && deEssPercent == other.deEssPercent
                   && hasBeat == other.hasBeat;
        }
    };

    /** The host's smallest blocks ride ahead of their detectors: each sample's mixed
        detector inputs wait in the scratch (from index 0) and are followed in one run at
        the next control step, history point, or change of the detectors' setup. Nothing
        waits while a Learn or a request is pending, so those see every sample exactly
        where they did. */
    struct WaitingInputs
    {
        int count = 0;
        DetectorSetup setup; // what the waiting inputs arrived with, and are followed with

        /** The last sub-block rode ahead and published what the ride stands at. Until a
            block reaches a control step or a history point, or what the detectors run
            with changes, a block changes nothing but its audio and the waiting inputs. */
        bool onlyAudioUntilNextStep = false;
    };

    /** Samples from one control step of the gain computer to the next. */
    static constexpr int controlPeriod = 16;

    inline BlockParameters readBlockParameters (const EngineSettings& settings, bool reachesControlStep) noexcept;
    inline void processSubBlock (const SubBlock& block, const BlockParameters& params) noexcept;
    void processWholeBlock (const SubBlock& wholeBlock, const EngineSettings& settings) noexcept;
    void processAcrossHistoryPoints (const SubBlock& wholeBlock, const BlockParameters& params) noexcept;
    void updateSpeedDependentCoefficients (float speed, float floor) noexcept;
    void mixDetectorInputs (const SubBlock& block) noexcept;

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
    inline void rideFewSamplesAhead (const SubBlock& block, const BlockParameters* params) noexcept;
    bool followWaitingInputs() noexcept;

    /** Whether inputs arriving under these settings can join the waiting ones. */
    bool detectorsRunAsBefore (const EngineSettings& settings, bool hasBeat) const noexcept
    {
        return DetectorSetup::of (settings, hasBeat) == waitingInputs.setup;
    }

    inline bool rideAheadOnly (const SubBlock& block, const EngineSettings& settings) noexcept;

    /** Moves the gain and returns the ramp step from rampGain toward the new gain. */
    float controlStep (const ControlPoint& point, float rampGain, bool hasBeat, const BlockParameters& params) noexcept;
    void applyDelayAndGain (const SubBlock& block) noexcept;
    inline int delaySample (float* const* vocal, int vocalChannels, int index, float gain, int writeIndex) noexcept;
    void writeHistoryPoint (float output) noexcept;

    size_t controlStepsPerHistoryPeriod() const noexcept { return (size_t) (historyPeriod / controlPeriod + 2); }

    //==============================================================================
    RideExchange published;
    State s;
    int historyPeriod = 800;
    int historyCountdown = 800;
    bool wideVectors = false;

    /** Each vocal channel's delay line, set in prepare; channels beyond the lines (a host
        that skipped prepare after a layout change) share the last one. */
    std::array<float*, maxVocalChannels> delayLineOfChannel {};

    /** Per-sample ride gain of the current sub-block, sized in prepare. */
    std::vector<float> gainScratch;

    /** The mono detector inputs (vocal, beat) of the current sub-block, sized in prepare
        like gainScratch. */
    std::vector<float> detectorScratch, beatScratch;

    WaitingInputs waitingInputs;

    /** The control steps of the current sub-block (one every 16 samples), sized with the
        scratch: a sub-block never outlasts a history period. */
    std::vector<PendingControlStep> pendingControlSteps;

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
};
