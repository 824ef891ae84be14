/*
 * Builds the tests' signals as float vectors, turning seconds into sample counts and decibels into
 * amplitudes on the way. The sines are computed from a sample index, and the noise comes from a
 * seeded generator whose state moves on with every draw. A stereo take combines both, so one seed
 * and one voice settle all its channels.
 */
#include "Signals.h"

#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace testsignals
{
namespace
{
constexpr double twoPi = 6.283185307179586;
}

int secondsToSamples (double sampleRate, double seconds)
{
    // Rounding keeps a product that lands just under a whole number from losing a sample.
    return (int) std::lround (sampleRate * seconds);
}

float amplitudeForDb (double db)
{
    return (float) std::pow (10.0, db / 20.0);
}

Signal sine (double sampleRate, double seconds, double frequency, float amplitude)
{
    Signal s ((size_t) secondsToSamples (sampleRate, seconds));
    const double step = twoPi * frequency / sampleRate;

    for (size_t i = 0; i < s.size(); ++i)
        s[i] = amplitude * (float) std::sin (step * (double) i);

    return s;
}

Signal silence (double sampleRate, double seconds)
{
    return Signal ((size_t) secondsToSamples (sampleRate, seconds), 0.0f);
}

Signal constant (int length, float value)
{
    return Signal ((size_t) length, value);
}

Signal impulse (int length, int position, float value)
{
    // The position must lie in 0..length - 1; it is not checked.
    Signal s ((size_t) length, 0.0f);
    s[(size_t) position] = value;
    return s;
}

Signal concatenate (std::initializer_list<Signal> parts)
{
    Signal all;

    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());

    return all;
}

Signal sum (Signal a, const Signal& b)
{
    // The result is as long as a; what b has beyond that is ignored.
    assert (b.size() >= a.size());

    for (size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];

    return a;
}

Signal phrase (double sampleRate, std::initializer_list<PhraseSegment> segments, double frequency)
{
    // One continuous oscillator, gated by the segments, so a phrase has no phase jumps.
    Signal s;
    const double step = twoPi * frequency / sampleRate;
    // n runs on through pauses too, so the tone returns at the phase it would have reached
    // unbroken.
    size_t n = 0;

    for (const auto& segment : segments)
    {
        const int length = secondsToSamples (sampleRate, segment.seconds);

        for (int i = 0; i < length; ++i, ++n)
            s.push_back (segment.amplitude * (float) std::sin (step * (double) n));
    }

    return s;
}

Signal steppedSine (double sampleRate, double secondsBefore, double secondsAfter, double frequency,
                    float amplitude, double stepDb)
{
    // Only the level jumps, not the phase: amplitude 0.1 with stepDb -20 goes on at 0.01.
    return phrase (sampleRate,
                   { { secondsBefore, amplitude }, { secondsAfter, amplitude * amplitudeForDb (stepDb) } },
                   frequency);
}

//==============================================================================
SeededNoise::SeededNoise (std::int64_t seedToUse) : seed (seedToUse), random ((std::uint64_t) seedToUse) {}

Signal SeededNoise::make (int length, float amplitude)
{
    Signal s ((size_t) length);

    // The top 24 bits, 0..16777215, fit a float exactly and scale to -1 up to just under 1. Each
    // call continues the sequence, so earlier calls change what later ones return.
    for (auto& x : s)
        x = amplitude * ((float) (random() >> 40) * (2.0f / 16777216.0f) - 1.0f); // 24 random bits

    return s;
}

std::string SeededNoise::describe() const
{
    return "noise seed " + std::to_string (seed) + " (TOVEL_TEST_SEED=" + std::to_string (seed) + " repeats it)";
}

std::int64_t SeededNoise::freshSeed()
{
    // TOVEL_TEST_SEED fixes the seed, so that a failure's printed seed can be fed back.
    if (const char* fixed = std::getenv ("TOVEL_TEST_SEED"))
        return std::strtoll (fixed, nullptr, 10);

    using namespace std::chrono;
    return duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count();
}

StereoTake::StereoTake (std::int64_t seed, const Signal& voice) : noise (seed)
{
    left = voice;
    // The hiss is drawn before the beat; swapping the two would change both for the same seed.
    right = sum (voice, noise.make ((int) voice.size(), 0.01f));
    beat = noise.make ((int) voice.size(), 0.2f);
}
} // namespace testsignals
