// The ride engine: everything Tovel does to the audio happens in processBlock.
//
// Per block the parameters are read once; the block is cut into sub-blocks that end at
// history points. Per sample the vocal is summed to mono, weighted by the detector
// filters, squared and smoothed; a 10 ms gate with a 0.15 s hold decides whether the
// voice is active; every 16 samples the gain computer moves the gain toward the Target
// and sets a linear ramp. The ramp is then applied to the vocal delayed by the lookahead.
//
// A sub-block runs as three passes over its samples: mix the detector inputs; filter
// them, follow the levels and ride the gain; then delay and apply the gain channel by
// channel. Each value is computed exactly as in one sample-by-sample loop, with the same
// operations in the same order; the passes only keep each loop small and free of
// decisions that hold for the whole sub-block. The host's smallest blocks (a few
// samples) go through all of it in one loop instead, as setting up the passes would cost
// more than their samples.
//
// The float/double boundaries below are part of the behaviour: the signal path, the
// filters and the ramp are float; powers, envelopes and the gain computer are double.

#include "DenormalGuard.h"
#include "TovelProcessor.h"

#include <cmath>
#include <limits>

#if JUCE_USE_SSE_INTRINSICS
 #include <emmintrin.h>
#endif

// AVX code is compiled per function and chosen at run time, so the build still runs on
// any x86-64 processor. Not on Windows, where GCC does not align the stack for 256-bit
// spills.
#if JUCE_USE_SSE_INTRINSICS && defined(__GNUC__) && defined(__x86_64__) && ! defined(_WIN32)
 #define TOVEL_WIDE_VECTORS 1
 #include <immintrin.h>
 #define TOVEL_AVX __attribute__ ((target ("avx")))
#else
 #define TOVEL_WIDE_VECTORS 0
#endif

namespace
{
constexpr int maxVocalChannels = 8;
constexpr int maxBeatChannels = 2;
constexpr int controlPeriod = 16;

// From this length on a sub-block runs pass by pass, with the detector filters pipelined
// over the mixed inputs; shorter ones (and all of them without SSE) run as one loop.
#if JUCE_USE_SSE_INTRINSICS
constexpr int passesFromLength = 4;
#else
constexpr int passesFromLength = std::numeric_limits<int>::max();
#endif

// Non-finite samples (and values so large that no audio carries them) reach the
// detectors as silence, so one bad sample cannot poison the filters and envelopes: with
// inputs up to 1e30 the float filter states stay far from overflow. The audio path
// itself passes every sample through untouched.
constexpr float detectorInputLimit = 1.0e30f;

#if JUCE_USE_SSE_INTRINSICS
// The beat counts toward its reference above a power of 1e-6; compared in one packed >=
// with the gate, the bound is the next double above 1e-6, which is the same test.
const double beatReferenceFloor = std::nextafter (1e-6, 1.0);
#endif

bool processorHasAvx() noexcept
{
#if TOVEL_WIDE_VECTORS
    static const bool hasAvx = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx") != 0;
    }();
    return hasAvx;
#else
    return false;
#endif
}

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

/** The de-ess blend: the low-passed detector signal y3 mixed with its input y2. */
inline float deEssBlend (float y3, float y2, float amount) noexcept
{
    return (y3 - y2) * amount + y2;
}

#if JUCE_USE_SSE_INTRINSICS
/** The de-ess blend lane by lane, each lane rounding as the scalar blend does. */
inline __m128 deEssBlend (__m128 y3, __m128 y2, __m128 amount) noexcept
{
    return _mm_add_ps (_mm_mul_ps (_mm_sub_ps (y3, y2), amount), y2);
}

/** Four float sections side by side, one per lane, each doing Biquad::process's
    operations in its order: packed multiplies, adds and subtracts round exactly as the
    scalar ones do. A lane given a default section passes its input through. */
struct FourLaneSection
{
    FourLaneSection (const Biquad& s0, const Biquad& s1, const Biquad& s2, const Biquad& s3) noexcept
        : b0 (_mm_setr_ps (s0.b0, s1.b0, s2.b0, s3.b0)),
          b1 (_mm_setr_ps (s0.b1, s1.b1, s2.b1, s3.b1)),
          b2 (_mm_setr_ps (s0.b2, s1.b2, s2.b2, s3.b2)),
          a1 (_mm_setr_ps (s0.a1, s1.a1, s2.a1, s3.a1)),
          a2 (_mm_setr_ps (s0.a2, s1.a2, s2.a2, s3.a2)),
          z1 (_mm_setr_ps (s0.z1, s1.z1, s2.z1, s3.z1)),
          z2 (_mm_setr_ps (s0.z2, s1.z2, s2.z2, s3.z2))
    {
    }

    __m128 process (__m128 u) noexcept
    {
        const __m128 y = _mm_add_ps (_mm_mul_ps (b0, u), z1);
        z1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1, u), _mm_mul_ps (a1, y)), z2);
        z2 = _mm_sub_ps (_mm_mul_ps (b2, u), _mm_mul_ps (a2, y));
        return y;
    }

    /** Hands one lane's state back to the section it came from. */
    void storeState (int lane, Biquad& section) const noexcept
    {
        section.z1 = laneOf (z1, lane);
        section.z2 = laneOf (z2, lane);
    }

    static float laneOf (__m128 v, int lane) noexcept
    {
        alignas (16) float values[4];
        _mm_store_ps (values, v);
        return values[lane];
    }

    const __m128 b0, b1, b2, a1, a2;
    __m128 z1, z2;
};

/** The vocal's shelf, high-pass and de-ess low-pass with its blend, as one four-lane
    section pipelined over three samples (used when there is no beat to share the lanes):
    lane 0 is the shelf on sample i, lane 1 the high-pass on the shelf's output of
    sample i - 1, lane 2 the low-pass on the high-pass's output of sample i - 2; lane 3
    only passes its input through. follow (i, v) receives each filtered sample in lane 0
    of v. Every section sees its inputs in order and does its operations in its order, so
    each value is what the three sections give one after the other. */
template <typename Follow>
forcedinline void filterVocalThreeStages (const float* x, int length, Biquad& shelf, Biquad& highPass,
                                          Biquad& lowPass, float amount, Follow&& follow) noexcept
{
    const auto deEssed = [&lowPass, amount] (float y2) noexcept { return deEssBlend (lowPass.process (y2), y2, amount); };
    const auto inLaneZero = [] (float y) noexcept { return _mm_setr_ps (y, 0.0f, 0.0f, 0.0f); };

    // The first two samples fill the pipeline.
    const float shelved0 = shelf.process (x[0]);
    const float shelved1 = shelf.process (x[1]);
    const float highPassed0 = highPass.process (shelved0);

    FourLaneSection stages (shelf, highPass, lowPass, Biquad {});
    const __m128 amounts = _mm_set1_ps (amount);
    __m128 out = _mm_setr_ps (shelved1, highPassed0, 0.0f, 0.0f);

    for (int i = 2; i < length; ++i)
    {
        // [x[i], shelf out of i - 1, high-pass out of i - 2, -]
        const __m128 u = _mm_move_ss (_mm_shuffle_ps (out, out, _MM_SHUFFLE (2, 1, 0, 0)), _mm_load_ss (x + i));
        out = stages.process (u);

        // Lane 2: the low-pass output blended with its own input, for sample i - 2.
        const __m128 blended = deEssBlend (out, u, amounts);
        follow (i - 2, _mm_movehl_ps (blended, blended));
    }

    stages.storeState (0, shelf);
    stages.storeState (1, highPass);
    stages.storeState (2, lowPass);

    // What is still in the pipeline: the last high-pass output and the last shelf output.
    const float lastShelved = FourLaneSection::laneOf (out, 0);
    const float lastHighPassed = FourLaneSection::laneOf (out, 1);
    follow (length - 2, inLaneZero (deEssed (lastHighPassed)));
    follow (length - 1, inLaneZero (deEssed (highPass.process (lastShelved))));
}

/** The detector sections over a sub-block's mixed inputs, four lanes at a time: the four
    sections before the de-ess low-pass as one section pipelined by one sample (lanes 0
    and 1 the vocal and beat shelves on sample i, lanes 2 and 3 the high-passes on the
    shelves' outputs of sample i - 1), then the de-ess low-pass and blend on the
    high-passed pair; without a beat, filterVocalThreeStages. follow (i, v) receives
    sample i's detector signals, the vocal in lane 0 and the beat in lane 1 of v. */
template <bool deEss, bool hasBeat, typename Follow>
forcedinline void filterInFourLanes (const float* x, const float* xb, int length, DetectorChain& vocal,
                                     DetectorChain& beat, float amount, Follow&& follow) noexcept
{
    if constexpr (deEss && ! hasBeat)
    {
        juce::ignoreUnused (xb, beat);
        filterVocalThreeStages (x, length, vocal[0], vocal[1], vocal[2], amount, follow);
    }
    else
    {
        auto& shelf = vocal[0];
        auto& highPass = vocal[1];
        auto& beatShelf = beat[0];
        auto& beatHighPass = beat[1];

        // Without a beat its lanes work on silence and its sections are left as they were.
        const float y1 = shelf.process (x[0]);
        const float yb1 = hasBeat ? beatShelf.process (xb[0]) : 0.0f;

        FourLaneSection sections (shelf, beatShelf, highPass, beatHighPass);
        __m128 out = _mm_setr_ps (y1, yb1, 0.0f, 0.0f);

        // The de-ess low-pass and blend work on the high-passed pair: the vocal in lane 0,
        // and in lane 1 a section that passes the beat through (y = 1 * u + 0, blended
        // with itself), so the pair leaves in one vector as follow takes it.
        auto& deEssLowPass = vocal[2];
        FourLaneSection deEssSection (deEssLowPass, Biquad {}, Biquad {}, Biquad {});
        const __m128 amounts = _mm_set1_ps (amount);

        const auto deEssedPair = [&deEssSection, amounts] (__m128 y2) noexcept
        {
            if constexpr (deEss)
            {
                return deEssBlend (deEssSection.process (y2), y2, amounts);
            }
            else
            {
                juce::ignoreUnused (deEssSection, amounts);
                return y2;
            }
        };

        for (int i = 1; i < length; ++i)
        {
            const __m128 beatIn = hasBeat ? _mm_load_ss (xb + i) : _mm_setzero_ps();
            const __m128 u = _mm_movelh_ps (_mm_unpacklo_ps (_mm_load_ss (x + i), beatIn), out);
            out = sections.process (u);
            follow (i - 1, deEssedPair (_mm_movehl_ps (out, out)));
        }

        sections.storeState (0, shelf);
        sections.storeState (2, highPass);

        // The last sample's shelf outputs still need their high-passes.
        const float lastVocal = highPass.process (FourLaneSection::laneOf (out, 0));
        float lastBeat = 0.0f;

        if constexpr (hasBeat)
        {
            sections.storeState (1, beatShelf);
            sections.storeState (3, beatHighPass);
            lastBeat = beatHighPass.process (FourLaneSection::laneOf (out, 1));
        }

        follow (length - 1, deEssedPair (_mm_setr_ps (lastVocal, lastBeat, 0.0f, 0.0f)));

        if constexpr (deEss)
            deEssSection.storeState (0, deEssLowPass);
    }
}

#if TOVEL_WIDE_VECTORS
/** Eight float sections side by side, as FourLaneSection: the same operations in each
    lane, with AVX's 256-bit registers. */
struct EightLaneSection
{
    TOVEL_AVX EightLaneSection (const std::array<const Biquad*, 8>& s) noexcept
        : b0 (lanes (s, &Biquad::b0)),
          b1 (lanes (s, &Biquad::b1)),
          b2 (lanes (s, &Biquad::b2)),
          a1 (lanes (s, &Biquad::a1)),
          a2 (lanes (s, &Biquad::a2)),
          z1 (lanes (s, &Biquad::z1)),
          z2 (lanes (s, &Biquad::z2))
    {
    }

    TOVEL_AVX __m256 process (__m256 u) noexcept
    {
        const __m256 y = _mm256_add_ps (_mm256_mul_ps (b0, u), z1);
        z1 = _mm256_add_ps (_mm256_sub_ps (_mm256_mul_ps (b1, u), _mm256_mul_ps (a1, y)), z2);
        z2 = _mm256_sub_ps (_mm256_mul_ps (b2, u), _mm256_mul_ps (a2, y));
        return y;
    }

    TOVEL_AVX void storeState (int lane, Biquad& section) const noexcept
    {
        alignas (32) float values[8];
        _mm256_store_ps (values, z1);
        section.z1 = values[lane];
        _mm256_store_ps (values, z2);
        section.z2 = values[lane];
    }

    TOVEL_AVX static __m256 lanes (const std::array<const Biquad*, 8>& s, float Biquad::*field) noexcept
    {
        return _mm256_setr_ps (s[0]->*field, s[1]->*field, s[2]->*field, s[3]->*field,
                               s[4]->*field, s[5]->*field, s[6]->*field, s[7]->*field);
    }

    const __m256 b0, b1, b2, a1, a2;
    __m256 z1, z2;
};

/** filterInFourLanes on a processor with AVX. With a beat and de-ess, all five sections
    share one eight-lane section pipelined over three samples: lanes 0 and 1 the shelves
    on sample i, lanes 2 and 3 the high-passes on the shelves' outputs of sample i - 1,
    lane 4 the de-ess low-pass on the vocal high-pass's output of sample i - 2, and lane 5
    a pass-through for the beat's, blended with itself as in filterInFourLanes. Every
    section sees its inputs in order and does its operations in its order. The other
    cases run filterInFourLanes' code, compiled for AVX. */
template <bool deEss, bool hasBeat, typename Follow>
TOVEL_AVX void filterInEightLanes (const float* x, const float* xb, int length, DetectorChain& vocal,
                                   DetectorChain& beat, float amount, Follow&& follow) noexcept
{
    if constexpr (deEss && hasBeat)
    {
        auto& shelf = vocal[0];
        auto& highPass = vocal[1];
        auto& lowPass = vocal[2];
        auto& beatShelf = beat[0];
        auto& beatHighPass = beat[1];
        const auto deEssed = [&lowPass, amount] (float y2) noexcept { return deEssBlend (lowPass.process (y2), y2, amount); };

        // The first two samples fill the pipeline.
        const float shelved0 = shelf.process (x[0]);
        const float beatShelved0 = beatShelf.process (xb[0]);
        const float shelved1 = shelf.process (x[1]);
        const float beatShelved1 = beatShelf.process (xb[1]);
        const float highPassed0 = highPass.process (shelved0);
        const float beatHighPassed0 = beatHighPass.process (beatShelved0);

        const Biquad passThrough;
        EightLaneSection stages ({ &shelf, &beatShelf, &highPass, &beatHighPass, &lowPass, &passThrough,
                                   &passThrough, &passThrough });
        const __m128 amounts = _mm_set1_ps (amount);
        __m128 out = _mm_setr_ps (shelved1, beatShelved1, highPassed0, beatHighPassed0);

        for (int i = 2; i < length; ++i)
        {
            // [x[i], xb[i], shelves' outputs of i - 1 | high-passes' outputs of i - 2, 0, 0]
            const __m128 in = _mm_unpacklo_ps (_mm_load_ss (x + i), _mm_load_ss (xb + i));
            const __m128 low = _mm_movelh_ps (in, out);
            const __m128 high = _mm_movehl_ps (_mm_setzero_ps(), out);
            const __m256 stagesOut = stages.process (_mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1));
            out = _mm256_castps256_ps128 (stagesOut);

            // Lanes 4 and 5: the low-pass output blended with its input, and the beat.
            follow (i - 2, deEssBlend (_mm256_extractf128_ps (stagesOut, 1), high, amounts));
        }

        stages.storeState (0, shelf);
        stages.storeState (1, beatShelf);
        stages.storeState (2, highPass);
        stages.storeState (3, beatHighPass);
        stages.storeState (4, lowPass);

        // What is still in the pipeline: the high-passes' outputs of the last sample but
        // one and the shelves' outputs of the last.
        alignas (16) float last[4];
        _mm_store_ps (last, out);
        follow (length - 2, _mm_setr_ps (deEssed (last[2]), last[3], 0.0f, 0.0f));
        follow (length - 1, _mm_setr_ps (deEssed (highPass.process (last[0])), beatHighPass.process (last[1]), 0.0f, 0.0f));
    }
    else
    {
        filterInFourLanes<deEss, hasBeat> (x, xb, length, vocal, beat, amount, follow);
    }
}
#endif
#endif

#if JUCE_USE_SSE_INTRINSICS
/** The detector filters of the pipelined pass in four lanes. */
template <bool deEss, bool hasBeat>
struct FourLanes
{
    template <typename Follow>
    void operator() (const float* x, const float* xb, int length, DetectorChain& vocal, DetectorChain& beat,
                     float amount, Follow&& follow) const noexcept
    {
        filterInFourLanes<deEss, hasBeat> (x, xb, length, vocal, beat, amount, follow);
    }
};
#else
template <bool, bool>
struct FourLanes
{
};
#endif

#if TOVEL_WIDE_VECTORS
/** The detector filters of the pipelined pass in eight lanes. */
template <bool deEss, bool hasBeat>
struct EightLanes
{
    template <typename Follow>
    TOVEL_AVX void operator() (const float* x, const float* xb, int length, DetectorChain& vocal, DetectorChain& beat,
                               float amount, Follow&& follow) const noexcept
    {
        filterInEightLanes<deEss, hasBeat> (x, xb, length, vocal, beat, amount, follow);
    }
};
#endif
} // namespace

//==============================================================================
void TovelProcessor::setWideVectorsAllowed (bool allowed) noexcept
{
    wideVectors = allowed && processorHasAvx();
}

TovelProcessor::BlockParameters TovelProcessor::readBlockParameters() noexcept
{
    BlockParameters p {};
    p.target = getRawValue (targetIndex);
    p.up = getRawValue (upIndex);
    p.down = getRawValue (downIndex);
    p.speed = getRawValue (speedIndex);
    p.floor = getRawValue (floorIndex);
    p.quiet = getRawValue (quietIndex);
    p.beat = getRawValue (beatIndex);
    p.output = getRawValue (outputIndex);
    p.tovel = getRawValue (tovelIndex);
    p.mode = (int) getRawValue (modeIndex);
    p.deess = getRawValue (deessIndex);

    if (p.output != lastOutputDb)
    {
        lastOutputDb = p.output;
        lastOutputGain = std::pow (10.0f, p.output / 20.0f);
    }

    p.outputGain = lastOutputGain;
    return p;
}

void TovelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const DenormalGuard denormalGuard;

    // The buses' channels straight from the host's buffer: the vocal bus comes first,
    // the beat follows it. A disabled beat bus has no channels.
    float* const* channels = buffer.getArrayOfWritePointers();
    const int busVocalChannels = getChannelCountOfBus (true, 0);
    const int vocalChannels = juce::jmin (busVocalChannels, maxVocalChannels);
    const int beatChannels = getBusCount (true) > 1 ? juce::jmin (getChannelCountOfBus (true, 1), maxBeatChannels) : 0;
    const float* const* beat = beatChannels > 0 ? channels + busVocalChannels : nullptr;
    const int numSamples = buffer.getNumSamples();

    const auto params = readBlockParameters();

    // Unprepared (no delay lines yet): nothing can be delayed, so nothing is touched.
    if (numSamples <= 0 || rideState.delayLines.empty())
        return;

    for (int offset = 0; offset < numSamples;)
    {
        const int length = juce::jmin (numSamples - offset, historyCountdown);
        processSubBlock ({ channels, vocalChannels, beat, beatChannels, offset, length }, params);
        offset += length;
    }
}

void TovelProcessor::processSubBlock (const SubBlock& block, const BlockParameters& params) noexcept
{
    auto& s = rideState;

    if (params.speed != s.lastSpeed || params.floor != s.lastFloor)
        updateSpeedDependentCoefficients (params.speed, params.floor);

    // The requests are taken only when set: a plain load costs nothing, an exchange does.
    if (s.beatReferenceReset.load() && s.beatReferenceReset.exchange (false))
    {
        s.beatReferenceCount = 0;
        s.beatReferenceSum = 0.0;
    }

    // learnActive is read before learnRestart is taken, so a Learn seen as active has
    // always had its accumulators cleared.
    const bool learning = s.learnActive.load();

    if (s.learnRestart.load() && s.learnRestart.exchange (false))
    {
        s.learnSum = 0.0;
        s.learnCount = 0;
    }

    const int learnLength = learning ? (int) (s.learnSeconds * s.sampleRate.load()) : 0;
    const float deEssAmount = params.deess / 100.0f;
    const bool deEss = deEssAmount > 0.0f;
    const bool hasBeat = block.beatChannels > 0;

    if (deEss)
        hasBeat ? detectAndRide<true, true> (block, params, deEssAmount, learning, learnLength)
                : detectAndRide<true, false> (block, params, deEssAmount, learning, learnLength);
    else
        hasBeat ? detectAndRide<false, true> (block, params, deEssAmount, learning, learnLength)
                : detectAndRide<false, false> (block, params, deEssAmount, learning, learnLength);

    // Meters and flags are single values that readers only display: release stores are
    // enough for them (a plain store on x86, where a sequentially consistent one is a
    // locked exchange). The two orderings that matter, a Learn result before learnReady
    // and a history point before its index, keep their sequentially consistent stores.
    s.currentGainDb.store ((float) s.smoothedGainDb, std::memory_order_release);
    s.vocalActive.store (s.heldActive, std::memory_order_release);
    beatPresent.store (hasBeat && s.beatLevelDb.load (std::memory_order_relaxed) > -90.0f, std::memory_order_release);

    historyCountdown -= block.length;

    if (historyCountdown <= 0)
    {
        historyCountdown = historyPeriod;
        writeHistoryPoint (params.output);
    }
}

void TovelProcessor::updateSpeedDependentCoefficients (float speed, float floor) noexcept
{
    auto& s = rideState;
    s.lastSpeed = speed;
    s.lastFloor = floor;

    const double sr = s.sampleRate.load();
    const double share = juce::jlimit (0.0, 1.0, speed / 100.0);
    const double timeConstant = std::pow (0.12, share);

    s.releaseCoeff = std::exp (-1.0 / (timeConstant * 0.5 * sr));
    s.upCoeff = std::exp (-16.0 / (timeConstant * sr));
    s.downCoeff = std::exp (-16.0 / (timeConstant * 0.4 * sr));
    s.floorPower = std::pow (10.0, floor / 10.0);
}

//==============================================================================
// Pass 1: the mono detector inputs, each loop written for its channel count.
void TovelProcessor::mixDetectorInputs (const SubBlock& block) noexcept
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
template <bool deEss, bool hasBeat>
void TovelProcessor::detectAndRide (const SubBlock& block, const BlockParameters& params, float deEssAmount,
                                    bool learning, int learnLength) noexcept
{
#if TOVEL_WIDE_VECTORS
    // The pipelined pass with eight-lane filters, all of it compiled for AVX: every call
    // in it is inlined, so its loops keep their state in registers.
    struct Wide
    {
        TOVEL_AVX __attribute__ ((flatten)) static void ride (TovelProcessor& processor, const SubBlock& subBlock,
                                                             const BlockParameters& blockParameters, float amount,
                                                             bool learnNow, int samplesToLearn) noexcept
        {
            processor.detectAndRideWith<deEss, hasBeat> (subBlock, blockParameters, amount, learnNow, samplesToLearn,
                                                         EightLanes<deEss, hasBeat> {});
        }
    };

    if (wideVectors && block.length >= passesFromLength)
    {
        Wide::ride (*this, block, params, deEssAmount, learning, learnLength);
        return;
    }
#endif

    detectAndRideWith<deEss, hasBeat> (block, params, deEssAmount, learning, learnLength, FourLanes<deEss, hasBeat> {});
}

template <bool deEss, bool hasBeat, typename Filter>
forcedinline void TovelProcessor::detectAndRideWith (const SubBlock& block, const BlockParameters& params,
                                                     float deEssAmount, bool learning, int learnLength,
                                                     Filter filter) noexcept
{
#if ! JUCE_USE_SSE_INTRINSICS
    juce::ignoreUnused (filter); // every sub-block runs sample by sample
#endif
    auto& s = rideState;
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
#if JUCE_USE_SSE_INTRINSICS
    // The fast and the beat envelope side by side: packed double operations round as
    // the scalar ones do, and one comparison gives the gate and the beat's threshold.
    __m128d fastAndBeatPower = _mm_setr_pd (s.fastPower, s.beatPower);
    const __m128d oneMinusFastAndBeat = _mm_setr_pd (oneMinusFast, oneMinusBeat);
    const __m128d voicedAndBeatThresholds = _mm_setr_pd (floorPower, beatReferenceFloor);
#else
    double fastPower = s.fastPower;
    double beatPower = s.beatPower;
#endif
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
            return deEssBlend (lowPass.process (y2), y2, deEssAmount);
        }
        else
        {
            juce::ignoreUnused (lowPass, deEssAmount);
            return y2;
        }
    };

    // One sample's levels, gate, beat reference, Learn, control step and ramp, from the
    // filtered vocal and beat (with SSE in lanes 0 and 1 of one vector).
#if JUCE_USE_SSE_INTRINSICS
    const auto follow = [&] (auto deferred, int i, __m128 detected) noexcept
    {
        const __m128d samples = _mm_cvtps_pd (detected);
        const __m128d powers = _mm_mul_pd (samples, samples);
        fastAndBeatPower = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (powers, fastAndBeatPower), oneMinusFastAndBeat),
                                       fastAndBeatPower);
        const int above = _mm_movemask_pd (_mm_cmpge_pd (fastAndBeatPower, voicedAndBeatThresholds));
        const double p = _mm_cvtsd_f64 (powers);
        const bool voiced = (above & 1) != 0;
        const bool beatAbove = (above & 2) != 0;
        const auto beatPowerNow = [&fastAndBeatPower] { return _mm_cvtsd_f64 (_mm_unpackhi_pd (fastAndBeatPower, fastAndBeatPower)); };
        const auto beatSquare = [&powers] { return _mm_cvtsd_f64 (_mm_unpackhi_pd (powers, powers)); };
#else
    const auto follow = [&] (auto deferred, int i, float y, float yb) noexcept
    {
        const double p = (double) y * (double) y;
        fastPower = onePole (p, fastPower, oneMinusFast);
        const bool voiced = fastPower >= floorPower;
#endif

        // While not voiced the envelope holds, so silence never pulls the level down.
        // Both moves are worked out and one is picked, which keeps the comparison off
        // the envelope's chain of dependent operations.
        const double attack = onePole (p, levelPower, oneMinusAttack);
        const double release = onePole (p, levelPower, oneMinusRelease);
        const double level = p > levelPower ? attack : release;
        levelPower = voiced ? level : levelPower;

        if constexpr (hasBeat)
        {
#if ! JUCE_USE_SSE_INTRINSICS
            const double pb = (double) yb * (double) yb;
            beatPower = onePole (pb, beatPower, oneMinusBeat);
            const bool beatAbove = beatPower > 1e-6;
            const auto beatSquare = [pb] { return pb; };
#endif

            if (beatAbove && beatReferenceCount < beatReferenceLength)
            {
                beatReferenceSum += beatSquare();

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
            const int counted = s.learnCount.fetch_add (1) + 1;

            if (counted >= learnLength)
            {
                s.learnActive = false;
                s.learnedTargetDb = (float) powerToDb (s.learnSum / counted);
                s.learnReady = true;
                learning = false;
            }
        }

        if (--controlCountdown <= 0)
        {
            controlCountdown = controlPeriod;
#if JUCE_USE_SSE_INTRINSICS
            const double beatPower = hasBeat ? beatPowerNow() : s.beatPower;
#endif
            const ControlPoint point { levelPower, beatPower, beatReferenceCount, heldActive };

            if constexpr (decltype (deferred)::value)
            {
                jassert (pendingCount < (int) pendingControlSteps.size());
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

#if JUCE_USE_SSE_INTRINSICS
    const auto followDeferred = [&follow] (int i, __m128 detected) noexcept { follow (std::true_type {}, i, detected); };
#endif

#if JUCE_USE_SSE_INTRINSICS
    if (length >= passesFromLength)
    {
        mixDetectorInputs (block);
        filter (detectorScratch.data(), beatScratch.data(), length, s.vocalFilters, s.beatFilters, deEssAmount, followDeferred);
    }
    else
#endif
    {
        // A few samples (the host's smallest blocks), one at a time from mixing to the
        // delay line; the sections work in place, as copying them in and out would cost
        // more than the samples themselves.
        auto& vocalChain = s.vocalFilters;
        auto& beatChain = s.beatFilters;
        int writeIndex = s.delayWriteIndex;

        for (int i = 0; i < length; ++i)
        {
            const int j = block.offset + i;
            const float x = mixSample (block.vocal, block.vocalChannels, j);
            const float y = deEssed (vocalChain[2], vocalChain[1].process (vocalChain[0].process (x)));
            float yb = 0.0f;

            if constexpr (hasBeat)
                yb = beatChain[1].process (beatChain[0].process (mixSample (block.beat, block.beatChannels, j)));

#if JUCE_USE_SSE_INTRINSICS
            follow (std::false_type {}, i, _mm_setr_ps (y, yb, 0.0f, 0.0f));
#else
            follow (std::false_type {}, i, y, yb);
#endif
            writeIndex = delaySample (block.vocal, block.vocalChannels, j, gains[i], writeIndex);
        }

        s.delayWriteIndex = writeIndex;
    }

    // The control steps the pipelined pass noted, and the ramp between them: the same
    // values in the same order as when each is worked out at its sample.
    if (length >= passesFromLength)
    {
        int from = 0;

        for (int k = 0; k < pendingCount; ++k)
        {
            const int at = pending[k].index;

            for (int j = from; j < at; ++j)
            {
                rampGain += rampStep;
                gains[j] = rampGain;
            }

            rampStep = controlStep (pending[k].point, rampGain, hasBeat, params);
            from = at;
        }

        for (int j = from; j < length; ++j)
        {
            rampGain += rampStep;
            gains[j] = rampGain;
        }
    }

#if JUCE_USE_SSE_INTRINSICS
    s.fastPower = _mm_cvtsd_f64 (fastAndBeatPower);

    if constexpr (hasBeat)
        s.beatPower = _mm_cvtsd_f64 (_mm_unpackhi_pd (fastAndBeatPower, fastAndBeatPower));
#else
    s.fastPower = fastPower;

    if constexpr (hasBeat)
        s.beatPower = beatPower;
#endif
    s.levelPower = levelPower;
    s.beatReferenceSum = beatReferenceSum;
    s.beatReferenceCount = beatReferenceCount;
    s.holdCounter = holdCounter;
    s.heldActive = heldActive;
    s.controlCountdown = controlCountdown;
    s.rampGain = rampGain;
    s.rampStep = rampStep;

    if (length >= passesFromLength)
        applyDelayAndGain (block);
}

float TovelProcessor::controlStep (const ControlPoint& point, float rampGain, bool hasBeat,
                                   const BlockParameters& params) noexcept
{
    auto& s = rideState;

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
        s.beatLevelDb.store ((float) beatDb, std::memory_order_release);

        if (point.beatReferenceCount >= s.beatReferenceLength && beatDb > -60.0)
            lift = limit ((beatDb - s.beatReferenceDb) * (double) params.beat / 100.0, -6.0, 6.0);

        s.beatLiftDb.store ((float) lift, std::memory_order_release);
    }

    double gainTarget = 0.0;
    double coeff = s.returnCoeff;

    if (params.mode == (int) AutomationMode::read)
    {
        gainTarget = limit ((double) params.tovel, -24.0, 24.0);
        coeff = s.readCoeff;
    }
    else if (point.heldActive)
    {
        gainTarget = limit ((double) params.target + lift - levelDb, -(double) params.down, (double) params.up);
        coeff = gainTarget > s.smoothedGainDb ? s.upCoeff : s.downCoeff;
    }
    else if (params.quiet > 0.01f)
    {
        gainTarget = -(double) params.quiet;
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
    s.vocalLevelDb.store ((float) levelDb, std::memory_order_release);
    return (rampTarget - rampGain) * 0.0625f;
}

//==============================================================================
// The lookahead: each channel's line holds lookaheadSamples + 1 samples; writing at the
// write index and reading one past it delays by exactly lookaheadSamples.
void TovelProcessor::applyDelayAndGain (const SubBlock& block) noexcept
{
    auto& s = rideState;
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
            float* line = s.delayLines[(size_t) c].data();
            float* x = vocal[c] + offset;
            int w = start;

            for (int i = 0; i < length;)
            {
                // A run in which the read position (w + 1) does not wrap.
                const int run = juce::jmin (length - i, lineLength - 1 - w);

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
int TovelProcessor::delaySample (float* const* vocal, int vocalChannels, int index, float gain, int writeIndex) noexcept
{
    auto& lines = rideState.delayLines;
    const int lineLength = rideState.lookaheadSamples + 1;
    const int lastLine = (int) lines.size() - 1;
    const int readIndex = writeIndex + 1 == lineLength ? 0 : writeIndex + 1;

    for (int c = 0; c < vocalChannels; ++c)
    {
        float* line = lines[(size_t) juce::jmin (c, lastLine)].data();
        line[writeIndex] = vocal[c][index];
        vocal[c][index] = line[readIndex] * gain;
    }

    return readIndex;
}
