/*
 * Builds repeatable multichannel signals sample by sample. One seeded generator serves the
 * channels in turn, so the channel count also changes which noise a channel gets.
 */
#include "EngineTestSignals.h"

#include <cmath>
#include <random>

namespace enginetest
{
std::vector<std::vector<float>> takes (int channels, int length, double rate, std::uint32_t seed)
{
    std::vector<std::vector<float>> out ((size_t) channels, std::vector<float> ((size_t) length));
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> hiss (-1.0f, 1.0f);
    const double twoPi = 6.283185307179586;

    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        // The last 0.2 s of every 2.3 s is a pause.
        const bool pause = std::fmod (t, 2.3) > 2.1;
        // The level swings between 0.05 and 0.25, about once every 3.7 s.
        const double level = pause ? 0.0 : 0.05 + 0.2 * (0.5 + 0.5 * std::sin (t * 1.7));
        const double voice = std::sin (twoPi * 220.0 * t) + 0.3 * std::sin (twoPi * 3300.0 * t);

        // The hiss is added outside the level, so it goes on through the pauses.
        for (int c = 0; c < channels; ++c)
            out[(size_t) c][(size_t) i] = (float) (level * voice) + 0.002f * (float) (c + 1) * hiss (random);
    }

    return out;
}

std::vector<std::vector<float>> beats (int channels, int length, double rate, std::uint32_t seed)
{
    std::vector<std::vector<float>> out ((size_t) channels, std::vector<float> ((size_t) length));
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (int i = 0; i < length; ++i)
    {
        const float level = i / rate > 6.0 ? 0.16f : 0.1f;

        for (int c = 0; c < channels; ++c)
            out[(size_t) c][(size_t) i] = level * noise (random);
    }

    return out;
}
} // namespace enginetest
