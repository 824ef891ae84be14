#pragma once

#include "Biquad.h"

#include <cmath>

#if (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)) && ! defined(TOVEL_NO_SIMD)
 #define TOVEL_DETECTOR_SIMD 1
 #include <emmintrin.h>
#else
 #define TOVEL_DETECTOR_SIMD 0
#endif

/** One sample's detector signals. */
struct DetectedSample
{
    float vocal, beat;
};

/** The detector: what the ride measures instead of the raw vocal. The vocal (and the
    beat) are mixed to mono; the presence shelf and the rumble high-pass weight them as
    the ear does, and the de-ess low-pass is blended into the vocal so that sibilance
    lifts the level less. The signal path stays float.

    A sub-block runs through detect, from the mono inputs to sink (i, DetectedSample),
    called for i = 0 .. length - 1 in order; a sink inlined there shares the loop, so the
    detector's work overlaps its own. Without deEss the low-pass rests; without hasBeat
    the beat's sections do, and the samples' beat values are 0.

    Where SSE2 is there, a chain's sections run side by side as a wavefront: lane j holds
    section j, which works on the sample j steps behind section 0's, so each step takes
    its input from the lane before it on the step before. One packed section per chain
    and sample then does the work of three, and the sections' chains of dependent
    operations overlap. Packed float multiplies, adds and subtracts round exactly as the
    scalar ones do, and each lane does Biquad::process's operations in its order, so every
    value is the plain sections' bit for bit. At the ends of a sub-block the lanes that
    have no sample of it keep their state. */
class Detector
{
public:
    void prepare (double sampleRate) noexcept;

    /** deEssAmount: De-ess / 100. */
    template <bool deEss, bool hasBeat, typename Sink>
    void detect (const float* vocal, const float* beat, int length, float deEssAmount, Sink&& sink) noexcept;

    /** The vocal's shelf, high-pass and low-pass as they stand. */
    DetectorChain getVocalFilters() const noexcept;

private:
#if TOVEL_DETECTOR_SIMD
    /** A chain's sections, section j in lane j; unused lanes have all coefficients 0, so
        they give 0 and their states stay 0. */
    struct SkewedChain
    {
        __m128 b0 {}, b1 {}, b2 {}, a1 {}, a2 {}, z1 {}, z2 {};

        /** Sections' new states where mask is set, their old ones elsewhere. */
        void keepUnmasked (const SkewedChain& before, __m128 mask) noexcept
        {
            z1 = _mm_or_ps (_mm_and_ps (mask, z1), _mm_andnot_ps (mask, before.z1));
            z2 = _mm_or_ps (_mm_and_ps (mask, z2), _mm_andnot_ps (mask, before.z2));
        }

        __m128 process (__m128 u) noexcept
        {
            const __m128 y = _mm_add_ps (_mm_mul_ps (b0, u), z1);
            z1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1, u), _mm_mul_ps (a1, y)), z2);
            z2 = _mm_sub_ps (_mm_mul_ps (b2, u), _mm_mul_ps (a2, y));
            return y;
        }
    };

    static SkewedChain skew (const DetectorChain& chain, int sections) noexcept;
    static Biquad sectionOf (const SkewedChain& chain, int lane) noexcept;

    /** A step's input: the new sample in lane 0, each other lane the output of the lane
        before it on the step before. */
    static __m128 feed (__m128 previousOutput, float sample) noexcept
    {
        return _mm_move_ss (_mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (previousOutput), 4)), _mm_set_ss (sample));
    }

    /** The lanes whose section has a sample of the sub-block on step t. */
    static __m128 lanesInside (int t, int length) noexcept
    {
        const __m128i behind = _mm_sub_epi32 (_mm_set1_epi32 (t), _mm_setr_epi32 (0, 1, 2, 3));
        return _mm_castsi128_ps (
            _mm_andnot_si128 (_mm_cmplt_epi32 (behind, _mm_setzero_si128()), _mm_cmplt_epi32 (behind, _mm_set1_epi32 (length))));
    }

    template <int lane>
    static float laneOf (__m128 v) noexcept
    {
        return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (lane, lane, lane, lane)));
    }

    SkewedChain vocalChain, beatChain;
#else
    DetectorChain vocalChain, beatChain;
#endif
};

#if TOVEL_DETECTOR_SIMD
template <bool deEss, bool hasBeat, typename Sink>
void Detector::detect (const float* vocal, const float* beat, int length, float deEssAmount, Sink&& sink) noexcept
{
    // The steps by which the last section in use trails the first.
    constexpr int lag = deEss ? 2 : 1;
    const __m128 amount = _mm_set1_ps (deEssAmount);
    const SkewedChain vocalBefore = vocalChain;
    SkewedChain v = vocalChain, b = beatChain;
    __m128 vocalOut = _mm_setzero_ps(), beatOut = _mm_setzero_ps();
    // The beat's high-pass gives sample t - 1 on step t; with deEss the vocal's sample
    // t - 2 is paired with the value of the step before.
    float beatOfSample = 0.0f, beatOfNext = 0.0f;

    for (int t = 0; t < length + lag; ++t)
    {
        const bool inside = t < length;
        const bool everyLaneInside = inside && t >= lag;
        const __m128 vocalIn = feed (vocalOut, inside ? vocal[t] : 0.0f);

        if constexpr (hasBeat)
        {
            const SkewedChain beatStepBefore = b;
            beatOut = b.process (feed (beatOut, inside ? beat[t] : 0.0f));

            if (! everyLaneInside)
                b.keepUnmasked (beatStepBefore, lanesInside (t, length));

            beatOfSample = beatOfNext;
            beatOfNext = laneOf<1> (beatOut);
        }

        const SkewedChain vocalStepBefore = v;
        vocalOut = v.process (vocalIn);

        if (! everyLaneInside)
            v.keepUnmasked (vocalStepBefore, lanesInside (t, length));

        if constexpr (deEss)
        {
            // Lane 2 holds the low-pass of sample t - 2, its input that sample's high-pass.
            if (t >= 2)
                sink (t - 2, DetectedSample { laneOf<2> (_mm_add_ps (_mm_mul_ps (_mm_sub_ps (vocalOut, vocalIn), amount), vocalIn)),
                                              beatOfSample });
        }
        else if (t >= 1)
        {
            sink (t - 1, DetectedSample { laneOf<1> (vocalOut), beatOfNext });
        }
    }

    // Without deEss the low-pass lane ran on whatever reached it: it keeps what it had.
    if constexpr (! deEss)
        v.keepUnmasked (vocalBefore, _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, -1)));

    vocalChain = v;

    if constexpr (hasBeat)
        beatChain = b;
}
#else
template <bool deEss, bool hasBeat, typename Sink>
void Detector::detect (const float* vocal, const float* beat, int length, float deEssAmount, Sink&& sink) noexcept
{
    auto v = vocalChain;
    auto b = beatChain;

    for (int i = 0; i < length; ++i)
    {
        const float highPassed = v[1].process (v[0].process (vocal[i]));
        const float detected = deEss ? (v[2].process (highPassed) - highPassed) * deEssAmount + highPassed : highPassed;
        sink (i, DetectedSample { detected, hasBeat ? b[1].process (b[0].process (beat[i])) : 0.0f });
    }

    vocalChain = v;
    beatChain = b;
}
#endif

/** Non-finite samples (and values so large that no audio carries them) reach the
    detector as silence, so one bad sample cannot poison the filters and envelopes: with
    inputs up to 1e30 the float filter states stay far from overflow. The audio path
    itself passes every sample through untouched. */
inline float sanitiseForDetector (float x) noexcept
{
    constexpr float detectorInputLimit = 1.0e30f;
    return std::abs (x) <= detectorInputLimit ? x : 0.0f;
}

/** The detector's mono input for samples offset .. offset + length - 1: the channels
    added in channel order and scaled by 1 / channel count (a stereo pair is averaged);
    no channels give silence. */
void mixForDetector (const float* const* channels, int count, int offset, int length, float* mono) noexcept;
