#pragma once

// Test signals for the processor, all mono float vectors at a given sample rate.
//
//   sine (sampleRate, seconds, frequency, amplitude)   a steady sine; start phase 0
//   silence (sampleRate, seconds)                       zeros
//   concatenate ({ a, b, ... })                         one signal after the other
//   sum (a, b)                                          a and b added sample by sample
//                                                       (as long as a)
//   phrase (sampleRate, segments, frequency)            sung stretches and pauses: each
//                                                       segment is { seconds, amplitude },
//                                                       amplitude 0 is a pause
//   steppedSine (sampleRate, before, after, frequency,  a steady sine that steps by stepDb
//                amplitude, stepDb)                     after `before` seconds
//   impulse (length, position, value)                   one non-zero sample
//   constant (length, value)                            a constant (DC) signal
//   StereoTake (seed, voice)                            voice on the left, voice with hiss
//                                                       on the right, and a noise beat
//   SeededNoise                                         uniform white noise from a seed;
//                                                       describe() names the seed, so a
//                                                       failing check can print it
//                                                       (SCOPED_TRACE (noise.describe()));
//                                                       TOVEL_TEST_SEED=N repeats seed N
//   secondsToSamples (sampleRate, seconds)              rounded sample count
//   amplitudeForDb (db)                                 10^(db / 20)

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace testsignals
{
using Signal = std::vector<float>;

int secondsToSamples (double sampleRate, double seconds);
float amplitudeForDb (double db);

Signal sine (double sampleRate, double seconds, double frequency, float amplitude);
Signal silence (double sampleRate, double seconds);
Signal constant (int length, float value);
Signal impulse (int length, int position, float value);
Signal concatenate (std::initializer_list<Signal> parts);
Signal sum (Signal a, const Signal& b);

struct PhraseSegment
{
    double seconds;
    float amplitude;
};

Signal phrase (double sampleRate, std::initializer_list<PhraseSegment> segments, double frequency);

Signal steppedSine (double sampleRate, double secondsBefore, double secondsAfter, double frequency,
                    float amplitude, double stepDb);

/** White noise, uniform in -amplitude..amplitude, reproducible from its seed. */
class SeededNoise
{
public:
    explicit SeededNoise (std::int64_t seed);

    Signal make (int length, float amplitude);
    std::int64_t getSeed() const noexcept { return seed; }
    std::string describe() const;

    /** A seed from the clock, so repeated runs cover different noise; TOVEL_TEST_SEED in
        the environment fixes it instead, to repeat a failing run. */
    static std::int64_t freshSeed();

private:
    std::int64_t seed;
    std::mt19937_64 random;
};

/** A stereo vocal take and a beat as long as it, from one seed: the voice itself on the
    left, the voice with hiss (noise at 0.01) on the right, and noise at 0.2 as the beat. */
struct StereoTake
{
    StereoTake (std::int64_t seed, const Signal& voice);

    SeededNoise noise;
    Signal left, right, beat;
};
} // namespace testsignals
