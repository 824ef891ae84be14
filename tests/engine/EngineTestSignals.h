#pragma once

// The oracle's material, without the framework (seeds: support/Signals.h).
//
//   takes (channels, length, rate, seed)   a sung phrase with pauses and a level that
//                           moves; each channel a take of its own (more hiss on each)
//   beats (channels, length, rate, seed)   noise as a beat, 4 dB louder after 6 s

#include <cstdint>
#include <vector>

namespace enginetest
{
std::vector<std::vector<float>> takes (int channels, int length, double rate, std::uint32_t seed);
std::vector<std::vector<float>> beats (int channels, int length, double rate, std::uint32_t seed);
} // namespace enginetest
