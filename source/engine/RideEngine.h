#pragma once

#include "BeatFollower.h"
#include "Detector.h"
#include "EngineSettings.h"
#include "GainComputer.h"
#include "GainRamp.h"
#include "GateAndHold.h"
#include "HistoryPoint.h"
#include "HistoryWriter.h"
#include "LearnCounter.h"
#include "LevelEnvelope.h"
#include "LookaheadDelay.h"
#include "RideState.h"

#include <atomic>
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

/** The ride itself: everything the audio thread owns and does to the audio, as a chain
    of stages (RideEngine.cpp reads them in their order). It measures the vocal with a
    weighted detector, gates and holds it, moves a gain toward the Target every 16
    samples, ramps it and applies it to the vocal delayed by a 25 ms lookahead; alongside
    it follows the beat, counts Learn and writes the history.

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

    int getLookaheadSamples() const noexcept { return delay.getLookaheadSamples(); }
    int getHistoryPeriod() const noexcept { return historyWriter.getPeriod(); }
    const std::vector<std::vector<float>>& getDelayLines() const noexcept { return delay.getLines(); }
    int getDelayWriteIndex() const noexcept { return delay.getWriteIndex(); }
    DetectorChain getVocalFilters() const noexcept { return detector.getVocalFilters(); }

    /** The most vocal channels ridden; any beyond them pass through untouched. */
    static constexpr int maxVocalChannels = LookaheadDelay::maxChannels;
    /** The most beat channels followed (a stereo pair is averaged). */
    static constexpr int maxBeatChannels = 2;

private:
    /** The channels of one block, as the engine rides them. */
    struct Channels
    {
        float* const* vocal;
        int vocalCount;
        const float* const* beat;
        int beatCount;
    };

    void rideSubBlock (const Channels& channels, int offset, int length, const EngineSettings& settings) noexcept;
    bool takeRequests() noexcept;
    void applySpeedAndFloor (float speed, float floor) noexcept;

    template <bool deEss, bool hasBeat>
    void rideSamples (int length, const EngineSettings& settings, bool learning) noexcept;
    template <bool deEss, bool hasBeat>
    int followLevels (int length, float deEssAmount, bool learning) noexcept;
    void rampGains (int stepCount, int length, bool hasBeat, const EngineSettings& settings) noexcept;

    void publish (bool hasBeat) noexcept;

    //==============================================================================
    RideExchange published;
    double sampleRate = 48000.0;

    // The stages, in the order each sample passes them.
    Detector detector;
    GateAndHold gateAndHold;
    LevelEnvelope level;
    BeatFollower beatFollower;
    LearnCounter learn;
    ControlClock controlClock;
    GainComputer gainComputer;
    GainRamp ramp;
    LookaheadDelay delay;
    HistoryWriter historyWriter;

    /** The Speed and Ignore Below the coefficients were last worked out for; -1 is no
        Speed, so the first block works them out. */
    float appliedSpeed = -1.0f;
    float appliedFloor = 0.0f;

    /** A control step of the sub-block: its sample and what the detectors showed there. */
    struct ControlStep
    {
        int sample = 0;
        ControlPoint point {};
    };

    /** Between the stages, for one sub-block (sized to a history period in prepare: a
        sub-block never outlasts one): the detector's mono inputs, the control steps that
        fall in the sub-block and each sample's gain. */
    std::vector<float> vocalMono, beatMono;
    std::vector<ControlStep> controlSteps;
    std::vector<float> gains;
};
