#pragma once

#include <engine/EngineSettings.h>
#include <settings/ParameterTable.h>

/** Fills the engine's settings for one block from the parameters' plain values, read
    through valueOf (ParameterIndex) -> float: Speed, Ignore Below and De-ess always, the
    others only when the block needs them (RideEngine::needsEverySetting). The processor
    reads its raw parameter values this way, tovel-render its own. */
template <typename ValueOf>
inline void readBlockSettings (EngineSettings& settings, const ValueOf& valueOf, bool everySetting) noexcept
{
    settings.speed = valueOf (speedIndex);
    settings.floor = valueOf (floorIndex);
    settings.deess = valueOf (deessIndex);

    // The rest are only seen by control steps and history points; a block that reaches
    // neither (most of the host's smallest blocks) does not need them.
    if (! everySetting)
        return;

    settings.target = valueOf (targetIndex);
    settings.up = valueOf (upIndex);
    settings.down = valueOf (downIndex);
    settings.quiet = valueOf (quietIndex);
    settings.beat = valueOf (beatIndex);
    settings.output = valueOf (outputIndex);
    settings.tovel = valueOf (tovelIndex);
    settings.mode = (int) valueOf (modeIndex);
}
