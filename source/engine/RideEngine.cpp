// The ride engine: everything Tovel does to the audio happens in process.
//
// A block is cut into sub-blocks that end at history points; the settings hold for the
// whole block. Each sub-block passes the stages in order:
//   1. the detector's inputs: vocal and beat mixed to mono (mixForDetector);
//   2. per sample (rideSamples): the detector filters with the de-ess blend, the gate and
//      its hold, the level envelope, the beat follower and its reference, Learn; then,
//      in a loop of its own, on every 16th sample the gain computer, which sets the
//      ramp; the ramp gives the sample's gain;
//   3. the lookahead delay, which applies those gains to the vocal 25 ms late;
//   4. the published values, and the history point where one is reached.
// The float/double boundaries are part of the behaviour: the signal path, the filters and
// the ramp are float; powers, envelopes and the gain computer are double. The tests hold
// all of it to a second, plain transcription of the ride (tests/engine/RideOracle.cpp),
// bit for bit.

#include "RideEngine.h"

#include "Compiler.h"
#include "Decibels.h"
#include "DenormalGuard.h"

#include <algorithm>

namespace
{
/** A condition that is false for almost every sample (a Learn runs a few seconds at a
    time): the compiler lays out the common path straight through the loop. */
inline bool rarely (bool condition) noexcept
{
#if defined(__GNUC__)
    return __builtin_expect (condition ? 1 : 0, 0) != 0;
#else
    return condition;
#endif
}

inline double squared (float x) noexcept
{
    return (double) x * (double) x;
}

/** The most control steps that fall in a sub-block of this length, wherever it starts. */
inline size_t controlStepsIn (int length) noexcept
{
    return (size_t) (length / ControlClock::period + 1);
}
} // namespace

RideEngine::RideEngine (RideExchange exchange)
    : published (exchange), learn (exchange.rideState), gainComputer (exchange.rideState),
      historyWriter (exchange.history, exchange.historyWriteIndex)
{
    // Sized for the default history period, so the buffers are never empty.
    vocalMono.resize ((size_t) historyWriter.getPeriod());
    beatMono.resize ((size_t) historyWriter.getPeriod());
    gains.resize ((size_t) historyWriter.getPeriod());
    controlSteps.resize (controlStepsIn (historyWriter.getPeriod()));
}

void RideEngine::prepare (double rate, int vocalChannels)
{
    sampleRate = rate;
    published.rideState.sampleRate = rate;

    detector.prepare (rate);
    gateAndHold.prepare (rate);
    level.prepare (rate);
    beatFollower.prepare (rate);
    controlClock.restart();
    gainComputer.prepare (rate);
    ramp.restart();
    delay.prepare (rate, vocalChannels);
    historyWriter.prepare (rate);
    appliedSpeed = -1.0f;

    vocalMono.assign ((size_t) historyWriter.getPeriod(), 0.0f);
    beatMono.assign ((size_t) historyWriter.getPeriod(), 0.0f);
    gains.assign ((size_t) historyWriter.getPeriod(), 0.0f);
    controlSteps.assign (controlStepsIn (historyWriter.getPeriod()), {});
}

void RideEngine::process (float* const* vocal, int vocalChannels, const float* const* beat, int beatChannels,
                          int numSamples, const EngineSettings& settings) noexcept
{
    const DenormalGuard denormalGuard;

    // Unprepared (no delay lines yet): nothing can be delayed, so nothing is touched.
    if (numSamples <= 0 || ! delay.isPrepared())
        return;

    const Channels channels { vocal, std::min (vocalChannels, maxVocalChannels), beat,
                              beat != nullptr ? std::min (beatChannels, maxBeatChannels) : 0 };

    for (int offset = 0; offset < numSamples;)
    {
        const int length = std::min (numSamples - offset, historyWriter.samplesToNextPoint());
        rideSubBlock (channels, offset, length, settings);
        offset += length;
    }
}

void RideEngine::rideSubBlock (const Channels& channels, int offset, int length, const EngineSettings& settings) noexcept
{
    const bool learning = takeRequests();

    if (settings.speed != appliedSpeed || settings.floor != appliedFloor)
        applySpeedAndFloor (settings.speed, settings.floor);

    gainComputer.setOutput (settings.output);

    const bool hasBeat = channels.beatCount > 0;
    mixForDetector (channels.vocal, channels.vocalCount, offset, length, vocalMono.data());

    if (hasBeat)
        mixForDetector (channels.beat, channels.beatCount, offset, length, beatMono.data());

    if (settings.deess > 0.0f)
        hasBeat ? rideSamples<true, true> (length, settings, learning) : rideSamples<true, false> (length, settings, learning);
    else
        hasBeat ? rideSamples<false, true> (length, settings, learning) : rideSamples<false, false> (length, settings, learning);

    delay.apply (channels.vocal, channels.vocalCount, offset, length, gains.data());
    publish (hasBeat);

    if (historyWriter.advance (length))
        historyWriter.write (published.rideState, settings.output);
}

// Takes the message thread's requests, and returns whether a Learn runs. learnActive is
// read before learnRestart, so a Learn seen as active has always had its sum cleared. A
// request is only exchanged when set: a plain load costs nothing, an exchange does.
bool RideEngine::takeRequests() noexcept
{
    auto& state = published.rideState;

    if (state.beatReferenceReset.load() && state.beatReferenceReset.exchange (false))
        beatFollower.restartReference();

    const bool learning = state.learnActive.load();

    if (state.learnRestart.load() && state.learnRestart.exchange (false))
        learn.restart();

    return learning;
}

void RideEngine::applySpeedAndFloor (float speed, float floor) noexcept
{
    appliedSpeed = speed;
    appliedFloor = floor;

    const double timeConstant = speedTimeConstant (speed);
    level.setSpeed (timeConstant, sampleRate);
    gainComputer.setSpeed (timeConstant, sampleRate);
    gateAndHold.setFloor (floor);
}

// The per-sample stages, from the detector's mono inputs to each sample's gain, in two
// loops over the sub-block: the detector and the level stages, which call nothing (a
// gain computer call on every 16th sample would spill all their states from registers)
// and so note what each control step sees; then the control steps and the ramp.
template <bool deEss, bool hasBeat>
TOVEL_NOINLINE void RideEngine::rideSamples (int length, const EngineSettings& settings, bool learning) noexcept
{
    const int stepCount = followLevels<deEss, hasBeat> (length, settings.deess / 100.0f, learning);
    rampGains (stepCount, length, hasBeat, settings);
}

// The detector filters with the de-ess blend, then on each detected sample the gate and
// its hold, the level envelope, the beat follower and Learn; returns the number of
// control steps noted in controlSteps.
template <bool deEss, bool hasBeat>
int RideEngine::followLevels (int length, float deEssAmount, bool learning) noexcept
{
    const int learnLength = learning ? learn.lengthAt (sampleRate) : 0;
    ControlStep* steps = controlSteps.data();
    int stepCount = 0;

    // The stages work on copies, which the compiler keeps in registers: the members
    // could share memory with the steps written, as far as it knows.
    auto gate = gateAndHold;
    auto envelope = level;
    auto beat = beatFollower;
    auto clock = controlClock;

    const auto followDetected = [&] (int i, DetectedSample detected)
    {
        const double vocalSquare = squared (detected.vocal);
        const bool voiced = gate.follow (vocalSquare);
        envelope.follow (vocalSquare, voiced);

        if constexpr (hasBeat)
            beat.follow (squared (detected.beat));

        if (rarely (learning && voiced))
            learning = learn.count (envelope.getPower(), learnLength);

        if (clock.tick())
            steps[stepCount++] = { i,
                                   { envelope.getPower(), beat.getPower(), beat.hasReference(), beat.getReferenceDb(),
                                     gate.isHeldActive() } };
    };

    detector.detect<deEss, hasBeat> (vocalMono.data(), beatMono.data(), length, deEssAmount, followDetected);

    gateAndHold = gate;
    level = envelope;
    beatFollower = beat;
    controlClock = clock;
    return stepCount;
}

// The gain computer at each noted control step, which sets the ramp; the ramp gives
// each sample's gain, from the step's own sample on.
void RideEngine::rampGains (int stepCount, int length, bool hasBeat, const EngineSettings& settings) noexcept
{
    float* gainOut = gains.data();
    auto gain = ramp;
    int i = 0;

    for (int s = 0; s < stepCount; ++s)
    {
        const auto& step = controlSteps[(size_t) s];

        for (; i < step.sample; ++i)
            gainOut[i] = gain.next();

        gain.rampTo (gainComputer.step (step.point, hasBeat, settings));
    }

    for (; i < length; ++i)
        gainOut[i] = gain.next();

    ramp = gain;
}

// Meters and flags are single values that readers only display: release stores are
// enough for them (a plain store on x86, where a sequentially consistent one is a locked
// exchange). The two orderings that matter, a Learn result before learnReady and a
// history point before its index, keep their sequentially consistent stores.
void RideEngine::publish (bool hasBeat) noexcept
{
    auto& state = published.rideState;
    state.currentGainDb.store ((float) gainComputer.getGainDb(), std::memory_order_release);
    state.vocalActive.store (gateAndHold.isHeldActive(), std::memory_order_release);
    published.beatPresent.store (hasBeat && state.beatLevelDb.load (std::memory_order_relaxed) > -90.0f,
                                 std::memory_order_release);
}
