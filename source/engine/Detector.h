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

    A sub-block runs through a Detector::Run, a copy of the sections that the loop keeps
    in registers and hands back at its end:
        auto run = detector.start<deEss, hasBeat> (deEssAmount);
        ... run.next (vocal, beat) per sample ...
        run.finish (detector);
    Without deEss the low-pass rests; without hasBeat the beat's sections do.

    Where SSE2 is there, the vocal's and the beat's sections run side by side, the vocal
    in lane 0 and the beat in lane 1 of each packed section (the beat's lane of the
    low-pass passes it through, unused). Packed float multiplies, adds and subtracts round
    exactly as the scalar ones do, and each lane does Biquad::process's operations in its
    order, so every value is the plain sections' bit for bit; the two chains of dependent
    operations then run as one. */
class Detector
{
public:
    void prepare (double sampleRate) noexcept;

    template <bool deEss, bool hasBeat>
    class Run;

    /** deEssAmount: De-ess / 100. */
    template <bool deEss, bool hasBeat>
    Run<deEss, hasBeat> start (float deEssAmount) const noexcept
    {
        return Run<deEss, hasBeat> (sections, deEssAmount);
    }

    /** The vocal's shelf, high-pass and low-pass as they stand. */
    DetectorChain getVocalFilters() const noexcept;

private:
#if TOVEL_DETECTOR_SIMD
    struct PairedSection
    {
        PairedSection() noexcept = default;
        PairedSection (const Biquad& vocal, const Biquad& beat) noexcept
            : b0 (_mm_setr_ps (vocal.b0, beat.b0, 0.0f, 0.0f)),
              b1 (_mm_setr_ps (vocal.b1, beat.b1, 0.0f, 0.0f)),
              b2 (_mm_setr_ps (vocal.b2, beat.b2, 0.0f, 0.0f)),
              a1 (_mm_setr_ps (vocal.a1, beat.a1, 0.0f, 0.0f)),
              a2 (_mm_setr_ps (vocal.a2, beat.a2, 0.0f, 0.0f)),
              z1 (_mm_setr_ps (vocal.z1, beat.z1, 0.0f, 0.0f)),
              z2 (_mm_setr_ps (vocal.z2, beat.z2, 0.0f, 0.0f))
        {
        }

        Biquad vocal() const noexcept
        {
            return { _mm_cvtss_f32 (b0), _mm_cvtss_f32 (b1), _mm_cvtss_f32 (b2), _mm_cvtss_f32 (a1),
                     _mm_cvtss_f32 (a2), _mm_cvtss_f32 (z1), _mm_cvtss_f32 (z2) };
        }

        __m128 b0 {}, b1 {}, b2 {}, a1 {}, a2 {}, z1 {}, z2 {};
    };

    struct Sections
    {
        PairedSection shelf, highPass, lowPass;
    };
#else
    struct Sections
    {
        DetectorChain vocal, beat;
    };
#endif

    Sections sections;
};

#if TOVEL_DETECTOR_SIMD
template <bool deEss, bool hasBeat>
class Detector::Run
{
public:
    // The run copies the sections' states and reads their coefficients where they are.
    Run (const Sections& detectorSections, float deEssAmount) noexcept
        : sections (detectorSections),
          shelf (detectorSections.shelf),
          highPass (detectorSections.highPass),
          lowPass (detectorSections.lowPass),
          amount (_mm_set1_ps (deEssAmount))
    {
    }

    DetectedSample next (float vocal, float beat) noexcept
    {
        const __m128 in = hasBeat ? _mm_unpacklo_ps (_mm_set_ss (vocal), _mm_set_ss (beat)) : _mm_set_ss (vocal);
        const __m128 highPassed = highPass.process (sections.highPass, shelf.process (sections.shelf, in));
        __m128 out = highPassed;

        if constexpr (deEss)
            out = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (lowPass.process (sections.lowPass, highPassed), highPassed), amount),
                              highPassed);

        return { _mm_cvtss_f32 (out), hasBeat ? _mm_cvtss_f32 (_mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1))) : 0.0f };
    }

    void finish (Detector& detector) const noexcept
    {
        auto& kept = detector.sections;
        shelf.storeInto (kept.shelf);
        highPass.storeInto (kept.highPass);

        if constexpr (deEss)
            lowPass.storeInto (kept.lowPass);
    }

private:
    /** One paired section's state, run with the coefficients of the section it came from. */
    struct State
    {
        explicit State (const PairedSection& section) noexcept : z1 (section.z1), z2 (section.z2) {}

        __m128 process (const PairedSection& k, __m128 u) noexcept
        {
            const __m128 y = _mm_add_ps (_mm_mul_ps (k.b0, u), z1);
            z1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (k.b1, u), _mm_mul_ps (k.a1, y)), z2);
            z2 = _mm_sub_ps (_mm_mul_ps (k.b2, u), _mm_mul_ps (k.a2, y));
            return y;
        }

        /** Without a beat its lanes ran on silence: they keep what they had. */
        void storeInto (PairedSection& section) const noexcept
        {
            section.z1 = hasBeat ? z1 : _mm_move_ss (section.z1, z1);
            section.z2 = hasBeat ? z2 : _mm_move_ss (section.z2, z2);
        }

        __m128 z1, z2;
    };

    const Sections& sections;
    State shelf, highPass, lowPass;
    __m128 amount;
};
#else
template <bool deEss, bool hasBeat>
class Detector::Run
{
public:
    Run (const Sections& detectorSections, float deEssAmount) noexcept : s (detectorSections), amount (deEssAmount) {}

    DetectedSample next (float vocalIn, float beatIn) noexcept
    {
        const float highPassed = s.vocal[1].process (s.vocal[0].process (vocalIn));
        float detected = highPassed;

        if constexpr (deEss)
            detected = (s.vocal[2].process (highPassed) - highPassed) * amount + highPassed;

        return { detected, hasBeat ? s.beat[1].process (s.beat[0].process (beatIn)) : 0.0f };
    }

    void finish (Detector& detector) const noexcept { detector.sections = s; }

private:
    Sections s;
    float amount;
};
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
