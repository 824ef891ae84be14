#pragma once

#include <cmath>

/** A power in dB, with a floor far below anything audible instead of minus infinity. */
inline double powerToDb (double power) noexcept
{
    return 10.0 * std::log10 (power + 1e-12);
}

inline double limit (double value, double lo, double hi) noexcept
{
    return value > hi ? hi : (value < lo ? lo : value);
}

/** Speed (0..100 %) as the time constant, in seconds, of the level's release and the
    gain's moves: 1 s at 0 %, 0.12 s at 100 %. */
inline double speedTimeConstant (float speed) noexcept
{
    return std::pow (0.12, limit (speed / 100.0, 0.0, 1.0));
}
