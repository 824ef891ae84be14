#pragma once

// Signals for the engine's tests, without the framework.
//
//   seed()                  TOVEL_TEST_SEED from the environment if set, else from the clock
//   describeSeed (seed)     names the seed and how to run with it again
//   takes (channels, length, rate, seed)   a sung phrase with pauses and a level that
//                           moves; each channel a take of its own (more hiss on each)
//   beats (channels, length, rate, seed)   noise as a beat, 4 dB louder after 6 s

#include <cstdint>
#include <string>
#include <vector>

namespace enginetest
{
std::uint32_t seed();
std::string describeSeed (std::uint32_t seed);

std::vector<std::vector<float>> takes (int channels, int length, double rate, std::uint32_t seed);
std::vector<std::vector<float>> beats (int channels, int length, double rate, std::uint32_t seed);
} // namespace enginetest
