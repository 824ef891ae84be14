/*
 * Loads the designed filter sections into the form the detector runs, and mixes the input channels
 * down to its mono signal. prepare sets both chains' coefficients and zeroes their states, so
 * calling it mid-stream drops the filters' memory. With SIMD, skew packs a chain into lanes and
 * sectionOf unpacks a lane for getVocalFilters.
 */
#include "Detector.h"

void Detector::prepare (double sampleRate) noexcept
{
    DetectorChain chain;
    designDetectorFilters (chain, sampleRate);
#if TOVEL_DETECTOR_SIMD
    vocalChain = skew (chain, 3);
    // The beat is not de-essed, so its low-pass is left out.
    beatChain = skew (chain, 2);
#else
    vocalChain = chain;
    beatChain = chain;
#endif
}

#if TOVEL_DETECTOR_SIMD
Detector::SkewedChain Detector::skew (const DetectorChain& chain, int sections) noexcept
{
    const auto lanes = [&chain, sections] (float Biquad::*value)
    {
        // Zeros, not a default Biquad's values: its b0 of 1 would make an unused lane pass its
        // input on.
        float v[4] = {};

        for (int j = 0; j < sections; ++j)
            v[j] = chain[(size_t) j].*value;

        return _mm_setr_ps (v[0], v[1], v[2], v[3]);
    };

    SkewedChain skewed;
    skewed.b0 = lanes (&Biquad::b0);
    skewed.b1 = lanes (&Biquad::b1);
    skewed.b2 = lanes (&Biquad::b2);
    skewed.a1 = lanes (&Biquad::a1);
    skewed.a2 = lanes (&Biquad::a2);
    skewed.z1 = lanes (&Biquad::z1);
    skewed.z2 = lanes (&Biquad::z2);
    return skewed;
}

Biquad Detector::sectionOf (const SkewedChain& chain, int lane) noexcept
{
    const auto at = [lane] (__m128 v)
    {
        float values[4];
        _mm_storeu_ps (values, v);
        return values[lane];
    };

    // The order must match Biquad's member order, states last.
    return { at (chain.b0), at (chain.b1), at (chain.b2), at (chain.a1), at (chain.a2), at (chain.z1), at (chain.z2) };
}
#endif

DetectorChain Detector::getVocalFilters() const noexcept
{
#if TOVEL_DETECTOR_SIMD
    return { sectionOf (vocalChain, 0), sectionOf (vocalChain, 1), sectionOf (vocalChain, 2) };
#else
    return vocalChain;
#endif
}

void mixForDetector (const float* const* channels, int count, int offset, int length, float* mono) noexcept
{
    // Each layout a loop of its own, so the common ones carry no channel loop.
    switch (count)
    {
        case 0:
            for (int i = 0; i < length; ++i)
                mono[i] = 0.0f;
            break;

        case 1:
            for (int i = 0; i < length; ++i)
                mono[i] = sanitiseForDetector (channels[0][offset + i]);
            break;

        case 2:
            for (int i = 0; i < length; ++i)
                mono[i] = sanitiseForDetector ((channels[0][offset + i] + channels[1][offset + i]) * 0.5f);
            // Checked after the sum, so a NaN or infinity in either channel silences the whole
            // mixed sample, as does infinity plus minus infinity.
            break;

        default:
            for (int i = 0; i < length; ++i)
            {
                float sum = channels[0][offset + i];

                for (int c = 1; c < count; ++c)
                    sum += channels[c][offset + i];

                // Three channels at 0.3, 0.6 and 0.9 sum to 1.8 and give about 0.6.
                mono[i] = sanitiseForDetector (sum * (1.0f / (float) count));
            }
            break;
    }
}
