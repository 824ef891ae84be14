#pragma once

#include <engine/EngineSettings.h>
#include <settings/ParameterTable.h>

/** Fills the engine's settings for one block from the parameters' plain values, read
    through valueOf (ParameterIndex) -> float. The processor reads its raw parameter
    values this way, tovel-render its own. */
template <typename ValueOf>
inline void readBlockSettings (EngineSettings& settings, const ValueOf& valueOf) noexcept
{
    settings.speed = valueOf (speedIndex);
    settings.floor = valueOf (floorIndex);
    settings.deess = valueOf (deessIndex);
    settings.target = valueOf (targetIndex);
    settings.up = valueOf (upIndex);
    settings.down = valueOf (downIndex);
    settings.quiet = valueOf (quietIndex);
    settings.beat = valueOf (beatIndex);
    settings.output = valueOf (outputIndex);
    settings.tovel = valueOf (tovelIndex);
    settings.mode = (int) valueOf (modeIndex);
}
