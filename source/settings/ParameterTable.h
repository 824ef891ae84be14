#pragma once

#include <array>
#include <cstddef>

/** One parameter as the parameter layout and the command line both see it: its ID, its
    name, its range and step, its default and its unit. */
struct ParameterSpec
{
    const char* id;
    const char* name;
    float minimum;
    float maximum;
    float step;
    float defaultValue;
    const char* unit; // the label hosts show; empty for the mode
};

/** The eleven parameters in host order (parameterIdTable's). The one place their ranges
    are written: the layout is made from it, and tovel-render checks --set against it. */
inline constexpr std::array<ParameterSpec, 11> parameterTable { {
    { "target", "Target", -42.0f, 0.0f, 0.1f, -18.0f, "dB" },
    { "up", "Range Up", 0.0f, 24.0f, 0.1f, 9.0f, "dB" },
    { "down", "Range Down", 0.0f, 24.0f, 0.1f, 9.0f, "dB" },
    { "speed", "Speed", 0.0f, 100.0f, 1.0f, 60.0f, "%" },
    { "floor", "Ignore Below", -80.0f, -20.0f, 0.1f, -45.0f, "dB" },
    { "quiet", "Breaths", 0.0f, 12.0f, 0.1f, 0.0f, "dB" },
    { "beat", "Follow Beat", 0.0f, 100.0f, 1.0f, 0.0f, "%" },
    { "output", "Output", -12.0f, 12.0f, 0.1f, 0.0f, "dB" },
    { "tovel", "Tovel", -24.0f, 24.0f, 0.1f, 0.0f, "dB" },
    { "mode", "Mode", 0.0f, 2.0f, 1.0f, 0.0f, "" },
    { "deess", "De-ess", 0.0f, 100.0f, 1.0f, 100.0f, "%" },
} };

/** The eleven parameter IDs in host order. They are part of saved state and of hosts'
    automation data, so they never change. */
inline constexpr std::array<const char*, 11> parameterIdTable {
    "target", "up", "down", "speed", "floor", "quiet", "beat", "output", "tovel", "mode", "deess"
};

/** Positions in parameterIdTable and rawParameterValues. */
enum ParameterIndex
{
    targetIndex,
    upIndex,
    downIndex,
    speedIndex,
    floorIndex,
    quietIndex,
    beatIndex,
    outputIndex,
    tovelIndex,
    modeIndex,
    deessIndex,
    parameterCount
};

namespace parametertable
{
constexpr bool sameText (const char* a, const char* b)
{
    return *a == *b && (*a == '\0' || sameText (a + 1, b + 1));
}

constexpr bool idsMatch()
{
    for (std::size_t i = 0; i < parameterIdTable.size(); ++i)
        if (! sameText (parameterIdTable[i], parameterTable[i].id))
            return false;

    return parameterIdTable.size() == parameterTable.size();
}
} // namespace parametertable

static_assert (parametertable::idsMatch(), "parameterTable and parameterIdTable list the parameters in one order");
