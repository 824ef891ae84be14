#pragma once

#include "ParameterTable.h"

#include <array>
#include <utility>

/** A factory starting point: the six parameters that shape the ride, in plain units. */
struct Preset
{
    const char* name;
    float target, up, down, speed, floor, quiet;
};

inline constexpr std::array<Preset, 7> presetTable { {
    { "Default", -18.0f, 9.0f, 9.0f, 60.0f, -45.0f, 0.0f },
    { "Rap - tight", -16.0f, 6.0f, 9.0f, 80.0f, -42.0f, 3.0f },
    { "Singing - smooth", -18.0f, 9.0f, 9.0f, 40.0f, -48.0f, 0.0f },
    { "Ballad - gentle", -20.0f, 6.0f, 6.0f, 25.0f, -50.0f, 0.0f },
    { "Ad-libs + doubles", -22.0f, 6.0f, 12.0f, 60.0f, -40.0f, 4.0f },
    { "Talk / podcast", -18.0f, 12.0f, 12.0f, 55.0f, -45.0f, 6.0f },
    { "Live tracking", -18.0f, 6.0f, 6.0f, 65.0f, -38.0f, 0.0f },
} };

/** The values a preset sets, in the order a program change writes them. */
inline std::array<std::pair<ParameterIndex, float>, 6> presetValues (const Preset& preset)
{
    return { { { targetIndex, preset.target }, { upIndex, preset.up }, { downIndex, preset.down }, { speedIndex, preset.speed }, { floorIndex, preset.floor }, { quietIndex, preset.quiet } } };
}
