/*
 * Builds a repeatable mono phrase and measures how a recording of it differs from it.
 * makeTestPhrase lays a noise probe and two tones into silence and returns their positions, which
 * then select the stretch to compare. The lag from findLag is what relativeDeviation and
 * windowGainsDb add to a reference index to reach the recording, so it must be known first.
 */
#include "TestPhrase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tovel::e2e
{
namespace
{
constexpr double twoPi = 6.283185307179586;

int seconds (int sampleRate, double s)
{
    return (int) std::lround (s * sampleRate);
}

/** Deterministic white noise, uniform in -1..1. */
struct NoiseSource
{
    uint32_t state = 0x2545f491u;

    float next()
    {
        // Unsigned overflow wraps, so the sequence is the same on each run. The top 24 bits,
        // 0..16777215, divided by 8388608 give 0 to just under 2, hence -1 to just under 1.
        state = state * 1664525u + 1013904223u;
        return (float) ((double) (state >> 8) / 8388608.0 - 1.0);
    }
};

/** A 250 Hz tone whose mean power is levelDb, faded in and out over 5 ms so that
    no click reaches the detector. */
void writeTone (std::vector<float>& out, Segment segment, int sampleRate, double levelDb)
{
    // A sine's mean power is half its squared amplitude, so sqrt (2) turns RMS into peak: -50 dB
    // is 0.00316 RMS and 0.00447 peak.
    const auto amplitude = std::sqrt (2.0) * std::pow (10.0, levelDb / 20.0);
    const auto fade = seconds (sampleRate, 0.005);

    for (int i = 0; i < segment.length; ++i)
    {
        // Distance to the nearer end: 0 at the first and last sample, where the envelope is 0 too.
        const auto edge = std::min (i, segment.length - 1 - i);
        const auto envelope = edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos (twoPi * 0.5 * edge / fade);
        out[(size_t) (segment.start + i)] = (float) (amplitude * envelope * std::sin (twoPi * 250.0 * i / sampleRate));
    }
}
} // namespace

TestPhrase makeTestPhrase (int sampleRate)
{
    TestPhrase phrase;
    phrase.sampleRate = sampleRate;
    phrase.probe = { seconds (sampleRate, 0.25), seconds (sampleRate, 0.75) };
    phrase.farBelowTarget = { seconds (sampleRate, 1.5), seconds (sampleRate, 3.0) };
    phrase.nearTarget = { seconds (sampleRate, 5.0), seconds (sampleRate, 3.0) };
    phrase.samples.assign ((size_t) seconds (sampleRate, 8.5), 0.0f);

    NoiseSource noise;
    // Uniform noise in -1..1 has an RMS of 1 / sqrt (3), which this factor cancels.
    const auto noiseScale = std::sqrt (3.0) * std::pow (10.0, probeLevelDb / 20.0);

    for (int i = 0; i < phrase.probe.length; ++i)
        phrase.samples[(size_t) (phrase.probe.start + i)] = (float) (noise.next() * noiseScale);

    writeTone (phrase.samples, phrase.farBelowTarget, sampleRate, farBelowTargetLevelDb);
    writeTone (phrase.samples, phrase.nearTarget, sampleRate, nearTargetLevelDb);
    return phrase;
}

int findLag (const std::vector<float>& reference, Segment segment, const std::vector<float>& recorded, int maxLag)
{
    auto bestLag = -1;
    auto bestScore = 0.0;

    for (int lag = 0; lag <= maxLag; ++lag)
    {
        if ((size_t) (segment.start + segment.length + lag) > recorded.size())
            break;

        auto score = 0.0;

        for (int i = segment.start; i < segment.start + segment.length; ++i)
            score += (double) reference[(size_t) i] * (double) recorded[(size_t) (i + lag)];

        // The strict comparison keeps the smallest of equally good lags and leaves -1 when no
        // score is positive, as with a silent recording.
        if (score > bestScore)
        {
            bestScore = score;
            bestLag = lag;
        }
    }

    return bestLag;
}

double relativeDeviation (const std::vector<float>& reference, Segment segment, const std::vector<float>& recorded, int lag)
{
    auto peak = 0.0;
    auto worst = 0.0;

    for (int i = segment.start; i < segment.start + segment.length; ++i)
    {
        const auto index = (size_t) (i + lag);
        // Samples past the recording's end count as silence.
        const auto got = index < recorded.size() ? (double) recorded[index] : 0.0;
        peak = std::max (peak, std::abs ((double) reference[(size_t) i]));
        worst = std::max (worst, std::abs (got - (double) reference[(size_t) i]));
    }

    return peak > 0.0 ? worst / peak : worst;
}

std::vector<double> windowGainsDb (const std::vector<float>& reference,
                                   Segment segment,
                                   const std::vector<float>& recorded,
                                   int lag,
                                   int windowLength)
{
    std::vector<double> gains;

    // A remainder shorter than windowLength is dropped; windowLength must be positive or start
    // would not advance.
    for (int start = segment.start; start + windowLength <= segment.start + segment.length; start += windowLength)
    {
        auto in = 0.0;
        auto out = 0.0;

        for (int i = start; i < start + windowLength; ++i)
        {
            const auto index = (size_t) (i + lag);
            const auto got = index < recorded.size() ? (double) recorded[index] : 0.0;
            in += (double) reference[(size_t) i] * (double) reference[(size_t) i];
            out += got * got;
        }

        // The tiny terms keep silence finite: nothing on both sides gives 0 dB.
        gains.push_back (10.0 * std::log10 ((out + 1e-30) / (in + 1e-30)));
    }

    return gains;
}

} // namespace tovel::e2e
