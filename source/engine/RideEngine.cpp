// The ride engine: everything Tovel does to the audio happens in process.
//
// Per block the settings hold; the block is cut into sub-blocks that end at history
// points. Per sample, in this order (the body of `follow` in detectAndRideWith, which is
// the one statement of it; the mixing and the filters before it, the ramp and the delay
// after it): the vocal is summed to mono and weighted by the detector filters (with the
// de-ess blend); its power feeds the 10 ms gate and, while voiced, the level envelope;
// the beat's power and reference follow; the 0.15 s hold; Learn counts voiced samples;
// every 16 samples the gain computer moves the gain toward the Target and sets a linear
// ramp; the ramp is applied to the vocal delayed by the lookahead.
//
// A sub-block runs as passes over its samples: mix the detector inputs; filter them and
// follow the levels; work out the control steps and the ramp; then delay and apply the
// gain channel by channel. Each value is computed exactly as in one sample-by-sample
// loop, with the same operations in the same order; the passes only keep each loop small
// and free of decisions that hold for the whole sub-block. All that runs in SIMD lanes,
// and the choice of them, is DetectorLanes.h; this file has no switch for it. The host's
// smallest blocks (a few samples) would spend more on setting up the passes than on
// their samples: their audio leaves with the ramp at once, and their detector inputs
// wait for the next control step, where the gain needs them, to be followed in one
// pipelined run under the DetectorSetup they arrived with (at the end of this file).
// While a Learn runs they go through all of it in one loop instead. The tests hold all of it to
// a plain transcription of the ride (tests/engine/RideOracle.cpp), bit for bit.
//
// The float/double boundaries below are part of the behaviour: the signal path, the
// filters and the ramp are float; powers, envelopes and the gain computer are double.

#include "RideEngine.h"

#include "DenormalGuard.h"
#include "DetectorLanes.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

namespace
{
// A channel count the ride-ahead loop takes from its block rather than fixed.
constexpr int anyChannels = -1;

// From this length on a sub-block runs pass by pass, with the detector filters pipelined
// over the mixed inputs; shorter ones (and all of them without SSE) ride ahead of their
// detectors, or run as one loop while a Learn runs.
constexpr int passesFromLength = detectorLanes::pipelinedFromLength;

// Non-finite samples (and values so large that no audio carries them) reach the
// detectors as silence, so one bad sample cannot poison the filters and envelopes: with
// inputs up to 1e30 the float filter states stay far from overflow. The audio path
// itself passes every sample through untouched.
constexpr float detectorInputLimit = 1.0e30f;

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

inline float sanitiseForDetector (float x) noexcept
{
    return std::abs (x) <= detectorInputLimit ? x : 0.0f;
}

/** One sample of a mono detector input: the channels added in channel order and scaled
    by 1 / channel count (a stereo pair is averaged). */
inline float mixSample (const float* const* channels, int count, int i) noexcept
{
    switch (count)
    {
        case 0:
            return 0.0f;

        case 1:
            return sanitiseForDetector (channels[0][i]);

        case 2:
            return sanitiseForDetector ((channels[0][i] + channels[1][i]) * 0.5f);

        default:
        {
            float sum = channels[0][i];

            for (int c = 1; c < count; ++c)
                sum += channels[c][i];

            return sanitiseForDetector (sum * (1.0f / (float) count));
        }
    }
}

inline double onePole (double input, double state, double oneMinusCoeff) noexcept
{
    return (input - state) * oneMinusCoeff + state;
}

inline double powerToDb (double power) noexcept
{
    return 10.0 * std::log10 (power + 1e-12);
}

inline double limit (double value, double lo, double hi) noexcept
{
    return value > hi ? hi : (value < lo ? lo : value);
}

} // namespace

//==============================================================================
void RideEngine::setWideVectorsAllowed (bool allowed) noexcept
{
    wideVectors = allowed && detectorLanes::processorHasAvx();
}

RideEngine::RideEngine (RideExchange exchange) : published (exchange)
{
    // Sized for the default history period, so the scratch is never empty.
    gainScratch.resize ((size_t) historyPeriod);
    detectorScratch.resize ((size_t) historyPeriod);
    beatScratch.resize ((size_t) historyPeriod);
    pendingControlSteps.resize (controlStepsPerHistoryPeriod());
    setWideVectorsAllowed (true);
}

void RideEngine::prepare (double sampleRate, int vocalChannels)
{
    s.sampleRate = sampleRate;
    published.rideState.sampleRate = sampleRate;
    s.lookaheadSamples = (int) std::round (sampleRate * 0.025);

    s.delayLines.assign ((size_t) std::max (vocalChannels, 1), std::vector<float> ((size_t) s.lookaheadSamples + 1, 0.0f));
    s.delayWriteIndex = 0;

    for (size_t c = 0; c < delayLineOfChannel.size(); ++c)
        delayLineOfChannel[c] = s.delayLines[std::min (c, s.delayLines.size() - 1)].data();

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

    historyPeriod = std::max (1, (int) (sampleRate / 60.0));
    historyCountdown = historyPeriod;
    gainScratch.assign ((size_t) historyPeriod, 0.0f);
    detectorScratch.assign ((size_t) historyPeriod, 0.0f);
    beatScratch.assign ((size_t) historyPeriod, 0.0f);
    pendingControlSteps.assign (controlStepsPerHistoryPeriod(), {});
}

RideEngine::BlockParameters RideEngine::readBlockParameters (const EngineSettings& settings, bool reachesControlStep) noexcept
{
    // Output only matters to control steps and history points; a block that reaches
    // neither (most of the host's smallest blocks) does not need its gain.
    if (reachesControlStep && settings.output != lastOutputDb)
    {
        lastOutputDb = settings.output;
        lastOutputGain = std::pow (10.0f, settings.output / 20.0f);
    }

    return { settings, lastOutputGain };
}

void RideEngine::process (float* const* vocal, int vocalChannels, const float* const* beat, int beatChannels,
                          int numSamples, const EngineSettings& settings) noexcept
{
    const DenormalGuard denormalGuard;

    // Unprepared (no delay lines yet): nothing can be delayed, so nothing is touched.
    if (numSamples <= 0 || s.delayLines.empty())
        return;

    vocalChannels = std::min (vocalChannels, maxVocalChannels);
    beatChannels = beat != nullptr ? std::min (beatChannels, maxBeatChannels) : 0;
    const SubBlock wholeBlock { vocal, vocalChannels, beat, beatChannels, 0, numSamples };

    if (! rideAheadOnly (wholeBlock, settings))
        processWholeBlock (wholeBlock, settings);
}

// Kept out of process, so that the blocks that only ride ahead run a small function.
TOVEL_NOINLINE void RideEngine::processWholeBlock (const SubBlock& wholeBlock, const EngineSettings& settings) noexcept
{
    const int numSamples = wholeBlock.length;
    const auto params = readBlockParameters (settings, needsEverySetting (numSamples));

    // A block that ends before the next history point (every block of the smallest sizes)
    // is one sub-block; the loop that cuts the others is kept out of its way.
    if (numSamples <= historyCountdown)
        processSubBlock (wholeBlock, params);
    else
        processAcrossHistoryPoints (wholeBlock, params);
}

void RideEngine::processAcrossHistoryPoints (const SubBlock& wholeBlock, const BlockParameters& params) noexcept
{
    for (int offset = 0; offset < wholeBlock.length;)
    {
        auto block = wholeBlock;
        block.offset = offset;
        block.length = std::min (wholeBlock.length - offset, historyCountdown);
        processSubBlock (block, params);
        offset += block.length;
    }
}

TOVEL_FORCE_INLINE void RideEngine::processSubBlock (const SubBlock& block, const BlockParameters& params) noexcept
{
    // The requests and the Learn flag are read once, learnActive before learnRestart, so
    // a Learn seen as active has always had its accumulators cleared. They are taken
    // only when set: a plain load costs nothing, an exchange does.
    const bool resetRequested = published.rideState.beatReferenceReset.load();
    const bool learning = published.rideState.learnActive.load();
    const bool restartRequested = published.rideState.learnRestart.load();
    const bool speedOrFloorMoved = params.settings.speed != s.lastSpeed || params.settings.floor != s.lastFloor;
    const float deEssAmount = params.settings.deess / 100.0f;
    const bool deEss = deEssAmount > 0.0f;
    const bool hasBeat = block.beatChannels > 0;
    const bool ridesAhead = block.length < passesFromLength && ! (resetRequested || learning || restartRequested);

    // Inputs still waiting are followed first, under what they arrived with, unless this
    // sub-block's join them.
    if (waitingInputs.count > 0 && (! ridesAhead || ! detectorsRunAsBefore (params.settings, hasBeat)))
        followWaitingInputs();

    if (speedOrFloorMoved)
        updateSpeedDependentCoefficients (params.settings.speed, params.settings.floor);

    if (resetRequested && published.rideState.beatReferenceReset.exchange (false))
    {
        s.beatReferenceCount = 0;
        s.beatReferenceSum = 0.0;
    }

    if (restartRequested && published.rideState.learnRestart.exchange (false))
    {
        s.learnSum = 0.0;
        published.rideState.learnCount = 0;
    }

    const int learnLength = learning ? (int) (published.rideState.learnSeconds * s.sampleRate) : 0;

    if (ridesAhead)
    {
        waitingInputs.setup = DetectorSetup::of (params.settings, hasBeat);
        hasBeat ? rideFewSamplesAhead<anyChannels, anyChannels, true> (block, &params)
                : rideFewSamplesAhead<anyChannels, 0, true> (block, &params);
    }
    else if (block.length < passesFromLength)
    {
        if (deEss)
            hasBeat ? detectAndRideFewSamples<true, true> (block, params, deEssAmount, learning, learnLength)
                    : detectAndRideFewSamples<true, false> (block, params, deEssAmount, learning, learnLength);
        else
            hasBeat ? detectAndRideFewSamples<false, true> (block, params, deEssAmount, learning, learnLength)
                    : detectAndRideFewSamples<false, false> (block, params, deEssAmount, learning, learnLength);
    }
    else if (deEss)
        hasBeat ? detectAndRide<true, true, DetectorPass::wholeSubBlock> (block, params, deEssAmount, learning, learnLength)
                : detectAndRide<true, false, DetectorPass::wholeSubBlock> (block, params, deEssAmount, learning, learnLength);
    else
        hasBeat ? detectAndRide<false, true, DetectorPass::wholeSubBlock> (block, params, deEssAmount, learning, learnLength)
                : detectAndRide<false, false, DetectorPass::wholeSubBlock> (block, params, deEssAmount, learning, learnLength);

    historyCountdown -= block.length;
    const bool reachesHistoryPoint = historyCountdown <= 0;

    // A history point shows the detectors as they stand after its last sample.
    if (reachesHistoryPoint && waitingInputs.count > 0)
        followWaitingInputs();

    // Meters and flags are single values that readers only display: release stores are
    // enough for them (a plain store on x86, where a sequentially consistent one is a
    // locked exchange). The two orderings that matter, a Learn result before learnReady
    // and a history point before its index, keep their sequentially consistent stores.
    // While inputs wait, vocalActive trails the audio by less than one control period.
    published.rideState.currentGainDb.store ((float) s.smoothedGainDb, std::memory_order_release);
    published.rideState.vocalActive.store (s.heldActive, std::memory_order_release);
    published.beatPresent.store (hasBeat && published.rideState.beatLevelDb.load (std::memory_order_relaxed) > -90.0f, std::memory_order_release);
    waitingInputs.onlyAudioUntilNextStep = ridesAhead;

    if (reachesHistoryPoint)
    {
        historyCountdown = historyPeriod;
        writeHistoryPoint (params.settings.output);
    }
}

void RideEngine::updateSpeedDependentCoefficients (float speed, float floor) noexcept
{
    s.lastSpeed = speed;
    s.lastFloor = floor;

    const double sr = s.sampleRate;
    const double share = limit (speed / 100.0, 0.0, 1.0);
    const double timeConstant = std::pow (0.12, share);

    s.releaseCoeff = std::exp (-1.0 / (timeConstant * 0.5 * sr));
    s.upCoeff = std::exp (-16.0 / (timeConstant * sr));
    s.downCoeff = std::exp (-16.0 / (timeConstant * 0.4 * sr));
    s.floorPower = std::pow (10.0, floor / 10.0);
}

//==============================================================================
// Pass 1: the mono detector inputs, each loop written for its channel count.
void RideEngine::mixDetectorInputs (const SubBlock& block) noexcept
{
    const int offset = block.offset;
    const int length = block.length;
    float* x = detectorScratch.data();
    const auto* const* vocal = block.vocal;

    switch (block.vocalChannels)
    {
        case 1:
            for (int i = 0; i < length; ++i)
                x[i] = mixSample (vocal, 1, offset + i);
            break;

        case 2:
            for (int i = 0; i < length; ++i)
                x[i] = mixSample (vocal, 2, offset + i);
            break;

        default:
            for (int i = 0; i < length; ++i)
                x[i] = mixSample (vocal, block.vocalChannels, offset + i);
            break;
    }

    float* xb = beatScratch.data();
    const auto* const* beat = block.beat;

    if (block.beatChannels == 1)
        for (int i = 0; i < length; ++i)
            xb[i] = mixSample (beat, 1, offset + i);
    else if (block.beatChannels > 1)
        for (int i = 0; i < length; ++i)
            xb[i] = mixSample (beat, 2, offset + i);
}

// Pass 2: per sample, the detector filters, the levels, the gate, the beat reference,
// Learn, the control steps and the ramp.
//
// Where SSE is available, the four sections before the de-ess low-pass run as one
// four-lane section, pipelined by one sample: lanes 0 and 1 are the vocal and beat
// shelves on sample i, lanes 2 and 3 the vocal and beat high-passes on the shelves'
// outputs of sample i - 1, so sample i - 1 is followed while sample i is filtered; the
// de-ess low-pass then works on the high-passed pair. Without a beat, the vocal's three
// sections share one four-lane section instead (filterVocalThreeStages). Where the
// processor has AVX, the whole pass is compiled for it, and with a beat and de-ess all
// five sections share one eight-lane section (filterInEightLanes). Packed float
// multiplies, adds and subtracts round exactly as the scalar ones do, and each lane does
// the section's operations in the section's order, so every value is bit for bit what
// one plain sample-by-sample loop gives. The filters' and the levels' chains of
// dependent operations then overlap instead of running one after the other.
//
// The pipelined pass only notes where its control steps fall and what they see; they
// and the ramp between them are worked out after it. The loop then calls nothing (so
// it keeps its state in registers), and one control step's logarithms and power work
// while the ramp of the step before is still being laid.
template <bool deEss, bool hasBeat, RideEngine::DetectorPass pass>
TOVEL_NOINLINE void RideEngine::detectAndRide (const SubBlock& block, const BlockParameters& params, float deEssAmount,
                                               bool learning, int learnLength) noexcept
{
    const auto ride = [this] (auto lanes, const SubBlock* subBlock, const BlockParameters* blockParameters, float amount,
                              bool learnNow, int samplesToLearn) noexcept
    {
        detectAndRideWith<deEss, hasBeat, pass> (*subBlock, *blockParameters, amount, learnNow, samplesToLearn, lanes);
    };

    detectorLanes::withDetectorLanes<deEss, hasBeat> (wideVectors, ride, &block, &params, deEssAmount, learning, learnLength);
}

// The host's smallest blocks while a Learn runs or a request waits get a function of
// their own: without the pipelined pass beside it, the few-sample loop keeps more of its
// state in registers.
template <bool deEss, bool hasBeat>
void RideEngine::detectAndRideFewSamples (const SubBlock& block, const BlockParameters& params, float deEssAmount,
                                          bool learning, int learnLength) noexcept
{
    detectAndRideWith<deEss, hasBeat, DetectorPass::sampleBySample> (block, params, deEssAmount, learning, learnLength,
                                                                     detectorLanes::FourLanes<deEss, hasBeat> {});
}

template <bool deEss, bool hasBeat, RideEngine::DetectorPass pass, typename Filter>
TOVEL_FORCE_INLINE void RideEngine::detectAndRideWith (const SubBlock& block, const BlockParameters& params,
                                                       float deEssAmount, bool learning, int learnLength,
                                                       [[maybe_unused]] Filter filter) noexcept
{
    const int length = block.length;
    float* gains = gainScratch.data();

    const double oneMinusFast = 1.0 - s.fastCoeff;
    const double oneMinusAttack = 1.0 - s.attackCoeff;
    const double oneMinusRelease = 1.0 - s.releaseCoeff;
    const double oneMinusBeat = 1.0 - s.beatCoeff;
    const double floorPower = s.floorPower;
    const int holdLength = s.holdLength;
    const int beatReferenceLength = s.beatReferenceLength;

    double levelPower = s.levelPower;
    detectorLanes::GateAndBeatPowers powers (s.fastPower, s.beatPower, oneMinusFast, oneMinusBeat, floorPower);
    double beatReferenceSum = s.beatReferenceSum;
    int beatReferenceCount = s.beatReferenceCount;
    int holdCounter = s.holdCounter;
    bool heldActive = s.heldActive;
    int controlCountdown = s.controlCountdown;
    float rampGain = s.rampGain;
    float rampStep = s.rampStep;
    PendingControlStep* const pending = pendingControlSteps.data();
    int pendingCount = 0;

    // The de-ess blend on the high-passed vocal.
    const auto deEssed = [deEssAmount] (Biquad& lowPass, float y2) noexcept
    {
        if constexpr (deEss)
        {
            return detectorLanes::deEssBlend (lowPass.process (y2), y2, deEssAmount);
        }
        else
        {
            (void) lowPass;
            (void) deEssAmount;
            return y2;
        }
    };

    // The ride of one sample, in its order, from its detector signals: the gate, the level
    // envelope, the beat's power and reference, the hold, Learn, the control step and the
    // ramp. (The mixing and the filters come before it, the delay after.)
    const auto follow = [&] (auto deferred, int i, detectorLanes::DetectedPair detected) noexcept
    {
        // The gate: the 10 ms power at or above Ignore Below (the beat's power beside it).
        powers.follow (detected);
        const double p = powers.vocalSquare();
        const bool voiced = powers.voiced();

        // While not voiced the envelope holds, so silence never pulls the level down.
        // Both moves are worked out and one is picked, which keeps the comparison off
        // the envelope's chain of dependent operations.
        const double attack = onePole (p, levelPower, oneMinusAttack);
        const double release = onePole (p, levelPower, oneMinusRelease);
        const double level = p > levelPower ? attack : release;
        levelPower = voiced ? level : levelPower;

        // The beat's reference: the mean power of its first five seconds above 1e-6.
        if constexpr (hasBeat)
        {
            if (powers.beatAbove() && beatReferenceCount < beatReferenceLength)
            {
                beatReferenceSum += powers.beatSquare();

                if (++beatReferenceCount == beatReferenceLength)
                    s.beatReferenceDb = powerToDb (beatReferenceSum / beatReferenceLength);
            }
        }

        if (voiced)
        {
            heldActive = true;
            holdCounter = holdLength;
        }
        else if (holdCounter > 0)
        {
            --holdCounter;
        }
        else
        {
            heldActive = false;
        }

        if (rarely (learning && voiced))
        {
            s.learnSum += levelPower;
            // Only this thread counts, so a load and a release store serve: a locked
            // increment would hold up the whole sample. A clear by startLearn between them
            // is done again when its restart request is taken, at the next sub-block.
            const int counted = published.rideState.learnCount.load (std::memory_order_relaxed) + 1;
            published.rideState.learnCount.store (counted, std::memory_order_release);

            if (counted >= learnLength)
            {
                published.rideState.learnActive = false;
                published.rideState.learnedTargetDb = (float) powerToDb (s.learnSum / counted);
                published.rideState.learnReady = true;
                learning = false;
            }
        }

        if (--controlCountdown <= 0)
        {
            controlCountdown = controlPeriod;
            const double beatPower = hasBeat ? powers.beatPower() : s.beatPower;
            const ControlPoint point { levelPower, beatPower, beatReferenceCount, heldActive };

            if constexpr (decltype (deferred)::value)
            {
                assert (pendingCount < (int) pendingControlSteps.size());
                pending[pendingCount++] = { point, i };
            }
            else
                rampStep = controlStep (point, rampGain, hasBeat, params);
        }

        if constexpr (! decltype (deferred)::value)
        {
            rampGain += rampStep;
            gains[i] = rampGain;
        }
    };

    // One sample at a time from its input to the delay line; the sections work in place,
    // as copying them in and out would cost more than the few samples themselves. The
    // waiting inputs are already mixed, and only followed: their audio has left.
    const auto oneSampleAtATime = [&]() noexcept
    {
        constexpr bool fromScratch = pass == DetectorPass::detectorsOnly;
        auto& vocalChain = s.vocalFilters;
        auto& beatChain = s.beatFilters;
        int writeIndex = s.delayWriteIndex;

        for (int i = 0; i < length; ++i)
        {
            const int j = block.offset + i;
            const float x = fromScratch ? detectorScratch[(size_t) i] : mixSample (block.vocal, block.vocalChannels, j);
            const float y = deEssed (vocalChain[2], vocalChain[1].process (vocalChain[0].process (x)));
            float yb = 0.0f;

            if constexpr (hasBeat)
                yb = beatChain[1].process (beatChain[0].process (fromScratch ? beatScratch[(size_t) i]
                                                                             : mixSample (block.beat, block.beatChannels, j)));

            follow (std::bool_constant<fromScratch> {}, i, detectorLanes::detectedPair (y, yb));
            if constexpr (! fromScratch)
                writeIndex = delaySample (block.vocal, block.vocalChannels, j, gains[i], writeIndex);
        }

        if constexpr (! fromScratch)
            s.delayWriteIndex = writeIndex;
    };

    const auto followDeferred = [&follow] (int i, detectorLanes::DetectedPair detected) noexcept
    {
        follow (std::true_type {}, i, detected);
    };

    if constexpr (detectorLanes::pipelined && pass == DetectorPass::wholeSubBlock)
    {
        mixDetectorInputs (block);
        filter (detectorScratch.data(), beatScratch.data(), length, s.vocalFilters, s.beatFilters, deEssAmount, followDeferred);

        // The control steps the pass noted, and the ramp between them: the same values in
        // the same order as when each is worked out at its sample.
        int ramped = 0;
        const auto rampUpTo = [&] (int end) noexcept
        {
            for (; ramped < end; ++ramped)
            {
                rampGain += rampStep;
                gains[ramped] = rampGain;
            }
        };

        for (int k = 0; k < pendingCount; ++k)
        {
            rampUpTo (pending[k].index);
            rampStep = controlStep (pending[k].point, rampGain, hasBeat, params);
        }

        rampUpTo (length);
        applyDelayAndGain (block);
    }
    else if constexpr (detectorLanes::pipelined && pass == DetectorPass::detectorsOnly)
    {
        if (length >= passesFromLength)
            filter (detectorScratch.data(), beatScratch.data(), length, s.vocalFilters, s.beatFilters, deEssAmount, followDeferred);
        else
            oneSampleAtATime();
    }
    else
    {
        (void) followDeferred; // every sub-block runs sample by sample
        oneSampleAtATime();
    }

    s.fastPower = powers.fastPower();

    if constexpr (hasBeat)
        s.beatPower = powers.beatPower();

    s.levelPower = levelPower;
    s.beatReferenceSum = beatReferenceSum;
    s.beatReferenceCount = beatReferenceCount;
    s.holdCounter = holdCounter;
    s.heldActive = heldActive;
    s.controlCountdown = controlCountdown;

    // The waiting inputs' audio has left with the ramp; their caller holds it.
    if constexpr (pass != DetectorPass::detectorsOnly)
    {
        s.rampGain = rampGain;
        s.rampStep = rampStep;
    }
}

float RideEngine::controlStep (const ControlPoint& point, float rampGain, bool hasBeat,
                               const BlockParameters& params) noexcept
{

    // The logarithm and the power below only change when their inputs do; while the
    // voice rests (envelope held) or the gain stands still they are not worked out again.
    if (point.levelPower != lastLevelPower)
    {
        lastLevelPower = point.levelPower;
        lastLevelDb = powerToDb (point.levelPower);
    }

    const double levelDb = lastLevelDb;
    double lift = 0.0;

    if (hasBeat)
    {
        const double beatDb = powerToDb (point.beatPower);
        published.rideState.beatLevelDb.store ((float) beatDb, std::memory_order_release);

        if (point.beatReferenceCount >= s.beatReferenceLength && beatDb > -60.0)
            lift = limit ((beatDb - s.beatReferenceDb) * (double) params.settings.beat / 100.0, -6.0, 6.0);

        published.rideState.beatLiftDb.store ((float) lift, std::memory_order_release);
    }

    double gainTarget = 0.0;
    double coeff = s.returnCoeff;

    if (params.settings.mode == (int) AutomationMode::read)
    {
        gainTarget = limit ((double) params.settings.tovel, -24.0, 24.0);
        coeff = s.readCoeff;
    }
    else if (point.heldActive)
    {
        gainTarget = limit ((double) params.settings.target + lift - levelDb, -(double) params.settings.down, (double) params.settings.up);
        coeff = gainTarget > s.smoothedGainDb ? s.upCoeff : s.downCoeff;
    }
    else if (params.settings.quiet > 0.01f)
    {
        gainTarget = -(double) params.settings.quiet;
        coeff = s.breathCoeff;
    }

    s.smoothedGainDb = (gainTarget - s.smoothedGainDb) * (1.0 - coeff) + s.smoothedGainDb;

    const float gainDb = (float) s.smoothedGainDb;

    if (! (gainDb == lastRampGainDb))
    {
        lastRampGainDb = gainDb;
        lastRampGain = std::pow (10.0f, gainDb / 20.0f);
    }

    const float rampTarget = lastRampGain * params.outputGain;
    published.rideState.vocalLevelDb.store ((float) levelDb, std::memory_order_release);
    return (rampTarget - rampGain) * 0.0625f;
}

//==============================================================================
// The lookahead: each channel's line holds lookaheadSamples + 1 samples; writing at the
// write index and reading one past it delays by exactly lookaheadSamples.
void RideEngine::applyDelayAndGain (const SubBlock& block) noexcept
{
    float* const* vocal = block.vocal;
    const int offset = block.offset;
    const int vocalChannels = block.vocalChannels;
    const int length = block.length;
    const int lineLength = s.lookaheadSamples + 1;
    const int lineCount = (int) s.delayLines.size();
    const float* gains = gainScratch.data();
    const int start = s.delayWriteIndex;

    if (vocalChannels <= lineCount)
    {
        for (int c = 0; c < vocalChannels; ++c)
        {
            float* line = delayLineOfChannel[(size_t) c];
            float* x = vocal[c] + offset;
            int w = start;

            for (int i = 0; i < length;)
            {
                // A run in which the read position (w + 1) does not wrap.
                const int run = std::min (length - i, lineLength - 1 - w);

                for (int k = 0; k < run; ++k)
                {
                    const float delayed = line[w + 1 + k];
                    line[w + k] = x[i + k];
                    x[i + k] = delayed * gains[i + k];
                }

                i += run;
                w += run;

                if (i < length)
                {
                    line[w] = x[i];
                    x[i] = line[0] * gains[i];
                    w = 0;
                    ++i;
                }
            }
        }
    }
    else
    {
        // More channels than lines (a host that skipped prepareToPlay after a layout
        // change): the extra channels share the last line, sample by sample.
        for (int i = 0, w = start; i < length; ++i)
            w = delaySample (vocal, vocalChannels, offset + i, gains[i], w);
    }

    // A sub-block is shorter than a line (a history period is under 25 ms), but the
    // wrap is written for any length; no division on the audio thread.
    int next = start + length;

    while (next >= lineLength)
        next -= lineLength;

    s.delayWriteIndex = next;
}

// One sample of the lookahead on every channel: the input goes in at the write index and
// the sample one past it comes out with the gain; channels beyond the lines share the
// last one. Returns the next write index.
TOVEL_FORCE_INLINE int RideEngine::delaySample (float* const* vocal, int vocalChannels, int index, float gain, int writeIndex) noexcept
{
    const int lineLength = s.lookaheadSamples + 1;
    const int readIndex = writeIndex + 1 == lineLength ? 0 : writeIndex + 1;

    // A stereo vocal, the common case, without the channel loop.
    if (vocalChannels == 2)
    {
        float* left = delayLineOfChannel[0];
        float* right = delayLineOfChannel[1];
        left[writeIndex] = vocal[0][index];
        vocal[0][index] = left[readIndex] * gain;
        right[writeIndex] = vocal[1][index];
        vocal[1][index] = right[readIndex] * gain;
        return readIndex;
    }

    for (int c = 0; c < vocalChannels; ++c)
    {
        float* line = delayLineOfChannel[(size_t) c];
        line[writeIndex] = vocal[c][index];
        vocal[c][index] = line[readIndex] * gain;
    }

    return readIndex;
}

//==============================================================================
// A history point shows the published values as they stand at the end of its sub-block.
void RideEngine::writeHistoryPoint (float output) noexcept
{
    const auto& shared = published.rideState;
    const int index = (published.historyWriteIndex.load (std::memory_order_relaxed) + 1) % historySize;
    auto& point = published.history[(size_t) index];

    const float inDb = shared.vocalLevelDb.load();
    const float gainDb = shared.currentGainDb.load();

    point.inDb.store (inDb, std::memory_order_relaxed);
    point.outDb.store ((gainDb + inDb) + output, std::memory_order_relaxed);
    point.gainDb.store (gainDb, std::memory_order_relaxed);
    point.beatDb.store (shared.beatLevelDb.load(), std::memory_order_relaxed);
    point.active.store (shared.vocalActive.load(), std::memory_order_relaxed);

    published.historyWriteIndex.store (index, std::memory_order_release);
}

//==============================================================================
// The host's smallest blocks: their audio leaves with the ramp at once, their detector
// inputs wait (see WaitingInputs).

// The smallest blocks while no Learn runs: the gain only moves at control steps, so the
// audio can leave with the ramp at once while the detectors wait for the next step. Each
// sample's mixed inputs join the scratch; on the sample a step falls on, the detectors
// follow all of them in one pipelined run and the step is worked out, before that
// sample's ramp. Every value is the one the sample-by-sample loop gives.
template <int vocalCount, int beatCount, bool reachesControlStep>
TOVEL_FORCE_INLINE void RideEngine::rideFewSamplesAhead (const SubBlock& block, const BlockParameters* params) noexcept
{
    // A count of anyChannels is the block's own; fixed counts let the loop run without
    // choosing its channels sample by sample.
    constexpr bool hasBeat = beatCount != 0;
    const int vocalChannels = vocalCount == anyChannels ? block.vocalChannels : vocalCount;
    const int beatChannels = beatCount == anyChannels ? block.beatChannels : beatCount;
    float* const x = detectorScratch.data();
    float* const xb = beatScratch.data();
    int waiting = waitingInputs.count;
    float rampGain = s.rampGain;
    float rampStep = s.rampStep;
    int writeIndex = s.delayWriteIndex;

    for (int i = 0; i < block.length; ++i)
    {
        const int j = block.offset + i;
        x[waiting] = mixSample (block.vocal, vocalChannels, j);

        if constexpr (hasBeat)
            xb[waiting] = mixSample (block.beat, beatChannels, j);

        ++waiting;

        if constexpr (reachesControlStep)
        {
            if (waiting >= s.controlCountdown)
            {
                waitingInputs.count = waiting;
                waiting = 0;
                [[maybe_unused]] const bool stepped = followWaitingInputs();
                assert (stepped);
                rampStep = controlStep (pendingControlSteps.front().point, rampGain, hasBeat, *params);
            }
        }
        else
        {
            (void) params;
        }

        rampGain += rampStep;
        writeIndex = delaySample (block.vocal, vocalChannels, j, rampGain, writeIndex);
    }

    waitingInputs.count = waiting;
    s.rampGain = rampGain;
    s.rampStep = rampStep;
    s.delayWriteIndex = writeIndex;
}

// Most of the host's smallest blocks fall between control steps and history points.
// While nothing the detectors run with changes (Speed, Ignore Below, De-ess, the beat
// bus) and no Learn or request is pending, such a block's audio leaves with the ramp
// and its inputs join the waiting ones; everything else processSubBlock does is already
// done, its published values included. Returns false, having done nothing, otherwise.
TOVEL_FORCE_INLINE bool RideEngine::rideAheadOnly (const SubBlock& block, const EngineSettings& settings) noexcept
{
    const int length = block.length;
    const int controlIn = s.controlCountdown - waitingInputs.count;

    if (! waitingInputs.onlyAudioUntilNextStep || length >= controlIn || length >= historyCountdown
        || length >= passesFromLength)
        return false;

    if (published.rideState.beatReferenceReset.load() || published.rideState.learnActive.load() || published.rideState.learnRestart.load())
        return false;

    const bool hasBeat = block.beatChannels > 0;

    if (! detectorsRunAsBefore (settings, hasBeat))
        return false;

    // The layouts a host can choose (mono or stereo vocal, no, mono or stereo beat); any
    // other takes the whole path.
    switch (block.vocalChannels * 4 + block.beatChannels)
    {
        case 4: rideFewSamplesAhead<1, 0, false> (block, nullptr); break;
        case 5: rideFewSamplesAhead<1, 1, false> (block, nullptr); break;
        case 6: rideFewSamplesAhead<1, 2, false> (block, nullptr); break;
        case 8: rideFewSamplesAhead<2, 0, false> (block, nullptr); break;
        case 9: rideFewSamplesAhead<2, 1, false> (block, nullptr); break;
        case 10: rideFewSamplesAhead<2, 2, false> (block, nullptr); break;
        default: return false;
    }

    historyCountdown -= length;
    return true;
}

// The detectors over the inputs waiting in the scratch. A control step can only fall on
// the last of them: it is noted in pendingControlSteps, and true is returned. (Only a
// step resets the countdown to a whole period; without one it ends below.)
bool RideEngine::followWaitingInputs() noexcept
{
    const int count = std::exchange (waitingInputs.count, 0);
    const SubBlock waiting { nullptr, 0, nullptr, 0, 0, count };
    static constexpr EngineSettings noSettings {};
    const BlockParameters unused { noSettings, 1.0f }; // the pass works out no control step
    const float amount = waitingInputs.setup.deEssPercent / 100.0f;

    if (amount > 0.0f)
        waitingInputs.setup.hasBeat ? detectAndRide<true, true, DetectorPass::detectorsOnly> (waiting, unused, amount, false, 0)
                                    : detectAndRide<true, false, DetectorPass::detectorsOnly> (waiting, unused, amount, false, 0);
    else
        waitingInputs.setup.hasBeat ? detectAndRide<false, true, DetectorPass::detectorsOnly> (waiting, unused, amount, false, 0)
                                    : detectAndRide<false, false, DetectorPass::detectorsOnly> (waiting, unused, amount, false, 0);

    return s.controlCountdown == controlPeriod;
}
