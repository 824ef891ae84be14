#pragma once

#include <array>

/** One float second-order section in transposed direct form II, coefficients already
    divided by a0. A default-constructed section passes its input through unchanged. */
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;

    inline float process (float u) noexcept
    {
        const float y = b0 * u + z1;
        z1 = b1 * u - a1 * y + z2;
        z2 = b2 * u - a2 * y;
        return y;
    }
};

enum class BiquadType
{
    highPass = 0,
    lowPass = 1,
    highShelf = 2
};

/** Designs one section by the Audio EQ Cookbook formulas, in double precision. */
Biquad designBiquad (BiquadType type, double sampleRate, double frequency, double q, double gainDb);

/** The detector chain: presence shelf, rumble high-pass and the de-ess low-pass. */
using DetectorChain = std::array<Biquad, 3>;

void designDetectorFilters (DetectorChain& chain, double sampleRate);
