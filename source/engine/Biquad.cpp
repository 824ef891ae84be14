#include "Biquad.h"

#include <cmath>

Biquad designBiquad (BiquadType type, double sampleRate, double frequency, double q, double gainDb)
{
    const double w0 = frequency * 6.283185307179586 / sampleRate;
    const double c = std::cos (w0);
    const double alpha = std::sin (w0) / (q + q);

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;

    switch (type)
    {
        case BiquadType::highPass:
            b0 = b2 = (1.0 + c) * 0.5;
            b1 = -(1.0 + c);
            a0 = 1.0 + alpha;
            a1 = -2.0 * c;
            a2 = 1.0 - alpha;
            break;

        case BiquadType::lowPass:
            b0 = b2 = (1.0 - c) * 0.5;
            b1 = 1.0 - c;
            a0 = 1.0 + alpha;
            a1 = -2.0 * c;
            a2 = 1.0 - alpha;
            break;

        case BiquadType::highShelf:
        {
            const double A = std::pow (10.0, gainDb / 40.0);
            const double s = 2.0 * std::sqrt (A) * alpha;
            b0 = A * ((A + 1.0) + (A - 1.0) * c + s);
            b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c);
            b2 = A * ((A + 1.0) + (A - 1.0) * c - s);
            a0 = (A + 1.0) - (A - 1.0) * c + s;
            a1 = 2.0 * ((A - 1.0) - (A + 1.0) * c);
            a2 = (A + 1.0) - (A - 1.0) * c - s;
            break;
        }
    }

    // Each coefficient is rounded to float before the division by a0, as the detector
    // was tuned with exactly these values.
    const auto normalise = [a0] (double coefficient)
    {
        return static_cast<float> (static_cast<double> (static_cast<float> (coefficient)) / a0);
    };

    Biquad section;
    section.b0 = normalise (b0);
    section.b1 = normalise (b1);
    section.b2 = normalise (b2);
    section.a1 = normalise (a1);
    section.a2 = normalise (a2);
    return section;
}

void designDetectorFilters (DetectorChain& chain, double sampleRate)
{
    constexpr double q = 0.7071;

    // A section tuned at or above the Nyquist frequency would be unstable (at 8 kHz the
    // 5 kHz low-pass has poles outside the unit circle); such a rate carries nothing
    // the section could act on, so it passes the signal through instead.
    const auto design = [sampleRate] (BiquadType type, double frequency, double gainDb)
    {
        return frequency < sampleRate * 0.5 ? designBiquad (type, sampleRate, frequency, q, gainDb) : Biquad {};
    };

    chain[0] = design (BiquadType::highShelf, 1500.0, 4.0);
    chain[1] = design (BiquadType::highPass, 60.0, 0.0);
    chain[2] = design (BiquadType::lowPass, 5000.0, 0.0);
}
