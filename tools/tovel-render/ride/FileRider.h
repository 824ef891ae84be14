#pragma once

#include <engine/RideEngine.h>
#include <settings/ParameterSet.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/** The ride engine with the plug-in's parameters around it, for one pass over a file:
    what the processor does for a host, without the framework's processor. Each block
    reads its settings from the parameters as processBlock does, and runTimerWork()
    applies what the processor's timer applies (a finished Learn's Target, the Write-mode
    write-back), so a file ridden here comes out as the plug-in rides it. */
class FileRider
{
public:
    FileRider();

    /** The parameters, their tree and saved state, as a fresh processor holds them. */
    ParameterSet parameters;

    /** Prepares the engine for the channel counts (vocal 1 or 2, beat 0, 1 or 2). */
    void prepare (double sampleRate, int vocalChannels, int beatChannels);

    /** Rides one block in place: the vocal's channels first, then the beat's. */
    void process (juce::AudioBuffer<float>& block) noexcept;

    /** What the processor's 33 ms timer does, run after every block. */
    void runTimerWork();

    /** Starts a Learn of the vocal's average level with the next block. */
    void startLearn() noexcept { requestLearn (rideState); }

    /** True while a started Learn has not measured enough voice yet. */
    bool isLearning() const noexcept { return rideState.learnActive.load(); }

    /** The voice a Learn has measured so far, in seconds. */
    double learnedVoiceSeconds() const noexcept { return (double) rideState.learnCount.load() / sampleRate; }

    int getLatencySamples() const noexcept { return engine.getLookaheadSamples(); }
    int getHistoryPeriod() const noexcept { return engine.getHistoryPeriod(); }

    /** The newest history point written, and the ring it is in. */
    int newestHistoryPoint() const noexcept { return historyWriteIndex.load (std::memory_order_acquire); }
    const HistoryPoint& historyPoint (int index) const noexcept { return history[(size_t) index]; }

private:
    RideState rideState;
    HistoryRing history;
    std::atomic<int> historyWriteIndex { 0 };
    std::atomic<bool> beatPresent { false };
    EngineSettings blockSettings;
    double sampleRate = 48000.0;
    int vocalChannels = 0;
    int beatChannels = 0;

    /** Made after the values it publishes into. */
    RideEngine engine { { rideState, history, historyWriteIndex, beatPresent } };
};
