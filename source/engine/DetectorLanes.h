#pragma once

// The ride engine's vectorised lanes, and all it needs to know of them: the one file that
// chooses between SSE, AVX and plain code. RideEngine.cpp states the per-sample ride once
// in terms of what is here:
//  - DetectedPair, one sample's detector signals (vocal, beat);
//  - GateAndBeatPowers, the gate's fast power and the beat's power followed side by side;
//  - the detector filters of the pipelined pass (FourLanes, EightLanes), from
//    pipelinedFromLength samples on, chosen by withDetectorLanes.
// Each lane does a section's or an envelope's operations in their order, and packed float
// and double multiplies, adds and subtracts round exactly as the scalar ones do, so every
// value is bit for bit what the plain code gives one sample at a time.

#include "Biquad.h"
#include "Compiler.h"

#include <array>
#include <cmath>
#include <limits>

#if TOVEL_SIMD
 #include <emmintrin.h>
#endif

#if TOVEL_WIDE_VECTORS
 #include <immintrin.h>
#endif

namespace detectorLanes
{
/** Whether this processor, and the operating system, run AVX code. */
inline bool processorHasAvx() noexcept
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

/** The de-ess blend: the low-passed detector signal y3 mixed with its input y2. */
inline float deEssBlend (float y3, float y2, float amount) noexcept
{
    return (y3 - y2) * amount + y2;
}

/** Whether sub-blocks of pipelinedFromLength samples and more run the pipelined pass
    (with SSE); without it every sub-block runs sample by sample. */
constexpr bool pipelined = TOVEL_SIMD != 0;
constexpr int pipelinedFromLength = pipelined ? 4 : std::numeric_limits<int>::max();

#if TOVEL_SIMD
/** One sample's detector signals: the vocal in lane 0, the beat in lane 1. */
using DetectedPair = __m128;

inline DetectedPair detectedPair (float vocal, float beat) noexcept { return _mm_setr_ps (vocal, beat, 0.0f, 0.0f); }

// The beat counts toward its reference above a power of 1e-6; compared in one packed >=
// with the gate, the bound is the next double above 1e-6, which is the same test.
const double beatReferenceFloor = std::nextafter (1e-6, 1.0);

/** The gate's 10 ms power and the beat's power, as one-pole envelopes of the squared
    detector signals, side by side in one packed double: one comparison gives the gate
    (fast power at or above the floor) and the beat's threshold (above 1e-6). */
class GateAndBeatPowers
{
public:
    GateAndBeatPowers (double fastPower, double beatPower, double oneMinusFast, double oneMinusBeat,
                       double floorPower) noexcept
        : powers (_mm_setr_pd (fastPower, beatPower)),
          oneMinus (_mm_setr_pd (oneMinusFast, oneMinusBeat)),
          thresholds (_mm_setr_pd (floorPower, beatReferenceFloor))
    {
    }

    TOVEL_FORCE_INLINE void follow (DetectedPair detected) noexcept
    {
        const __m128d samples = _mm_cvtps_pd (detected);
        squares = _mm_mul_pd (samples, samples);
        powers = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (squares, powers), oneMinus), powers);
        above = _mm_movemask_pd (_mm_cmpge_pd (powers, thresholds));
    }

    double vocalSquare() const noexcept { return _mm_cvtsd_f64 (squares); }
    double beatSquare() const noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (squares, squares)); }
    bool voiced() const noexcept { return (above & 1) != 0; }
    bool beatAbove() const noexcept { return (above & 2) != 0; }
    double fastPower() const noexcept { return _mm_cvtsd_f64 (powers); }
    double beatPower() const noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (powers, powers)); }

private:
    __m128d powers, squares = _mm_setzero_pd();
    const __m128d oneMinus, thresholds;
    int above = 0;
};
#else
/** One sample's detector signals. */
struct DetectedPair
{
    float vocal, beat;
};

inline DetectedPair detectedPair (float vocal, float beat) noexcept { return { vocal, beat }; }

/** The gate's 10 ms power and the beat's power, as one-pole envelopes of the squared
    detector signals: the gate opens at or above the floor, the beat counts above 1e-6. */
class GateAndBeatPowers
{
public:
    GateAndBeatPowers (double fastPower, double beatPower, double oneMinusFastCoeff, double oneMinusBeatCoeff,
                       double floor) noexcept
        : fast (fastPower), beat (beatPower), oneMinusFast (oneMinusFastCoeff), oneMinusBeat (oneMinusBeatCoeff),
          floorPower (floor)
    {
    }

    TOVEL_FORCE_INLINE void follow (DetectedPair detected) noexcept
    {
        vocal2 = (double) detected.vocal * (double) detected.vocal;
        beat2 = (double) detected.beat * (double) detected.beat;
        fast = (vocal2 - fast) * oneMinusFast + fast;
        beat = (beat2 - beat) * oneMinusBeat + beat;
    }

    double vocalSquare() const noexcept { return vocal2; }
    double beatSquare() const noexcept { return beat2; }
    bool voiced() const noexcept { return fast >= floorPower; }
    bool beatAbove() const noexcept { return beat > 1e-6; }
    double fastPower() const noexcept { return fast; }
    double beatPower() const noexcept { return beat; }

private:
    double fast, beat, vocal2 = 0.0, beat2 = 0.0;
    const double oneMinusFast, oneMinusBeat, floorPower;
};
#endif

#if TOVEL_SIMD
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
TOVEL_FORCE_INLINE void filterVocalThreeStages (const float* x, int length, Biquad& shelf, Biquad& highPass,
                                                Biquad& lowPass, float amount, Follow&& follow) noexcept
{
    const auto deEssed = [&lowPass, amount] (float y2) noexcept
    { return deEssBlend (lowPass.process (y2), y2, amount); };
    const auto inLaneZero = [] (float y) noexcept
    { return _mm_setr_ps (y, 0.0f, 0.0f, 0.0f); };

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
TOVEL_FORCE_INLINE void filterInFourLanes (const float* x, const float* xb, int length, DetectorChain& vocal,
                                           DetectorChain& beat, float amount, Follow&& follow) noexcept
{
    if constexpr (deEss && ! hasBeat)
    {
        (void) xb;
        (void) beat;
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
                (void) deEssSection;
                (void) amounts;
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
TOVEL_AVX TOVEL_FORCE_INLINE void filterInEightLanes (const float* x, const float* xb, int length, DetectorChain& vocal,
                                                      DetectorChain& beat, float amount, Follow&& follow) noexcept
{
    if constexpr (deEss && hasBeat)
    {
        auto& shelf = vocal[0];
        auto& highPass = vocal[1];
        auto& lowPass = vocal[2];
        auto& beatShelf = beat[0];
        auto& beatHighPass = beat[1];
        const auto deEssed = [&lowPass, amount] (float y2) noexcept
        { return deEssBlend (lowPass.process (y2), y2, amount); };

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

/** The detector filters of the pipelined pass in eight lanes. */
template <bool deEss, bool hasBeat>
struct EightLanes
{
    template <typename Follow>
    TOVEL_AVX void operator() (const float* x, const float* xb, int length, DetectorChain& vocal,
                               DetectorChain& beat, float amount, Follow&& follow) const noexcept
    {
        filterInEightLanes<deEss, hasBeat> (x, xb, length, vocal, beat, amount, follow);
    }
};
 #endif
#else
/** Without SSE there is no pipelined pass: every sub-block runs sample by sample. */
template <bool, bool>
struct FourLanes
{
};
#endif

#if TOVEL_WIDE_VECTORS
/** ride (EightLanes, arguments...), all of it compiled for AVX: every call in it is
    inlined, so the pass's loops keep their state in registers. */
template <bool deEss, bool hasBeat, typename Ride, typename... Arguments>
TOVEL_AVX __attribute__ ((flatten)) void rideInEightLanes (Ride& ride, Arguments... arguments) noexcept
{
    ride (EightLanes<deEss, hasBeat> {}, arguments...);
}
#endif

/** Calls ride (lanes, arguments...) with the detector filters of the pipelined pass:
    eight lanes where wide (AVX, see processorHasAvx), four otherwise. The arguments are
    passed on as they are, so the AVX function takes them in registers. */
template <bool deEss, bool hasBeat, typename Ride, typename... Arguments>
TOVEL_FORCE_INLINE void withDetectorLanes ([[maybe_unused]] bool wide, Ride&& ride, Arguments... arguments) noexcept
{
#if TOVEL_WIDE_VECTORS
    if (wide)
    {
        rideInEightLanes<deEss, hasBeat> (ride, arguments...);
        return;
    }
#endif

    ride (FourLanes<deEss, hasBeat> {}, arguments...);
}
} // namespace detectorLanes
