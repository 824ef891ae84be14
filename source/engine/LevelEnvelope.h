#pragma once

#include <cmath>

/** The vocal's level: an envelope of the detector's power with a 30 ms attack and a
    release that Speed sets. It only moves on voiced samples, so pauses never pull the
    level down. */
class LevelEnvelope
{
public:
    void prepare (double sampleRate) noexcept
    {
        oneMinusAttack = 1.0 - std::exp (-1.0 / (sampleRate * 0.03));
        power = 1e-6;
    }

    /** timeConstant: Speed's time constant in seconds (see speedTimeConstant). */
    void setSpeed (double timeConstant, double sampleRate) noexcept
    {
        oneMinusRelease = 1.0 - std::exp (-1.0 / (timeConstant * 0.5 * sampleRate));
    }

    void follow (double square, bool voiced) noexcept
    {
        // Both moves are worked out and one is picked, which keeps the comparison off
        // the envelope's chain of dependent operations.
        const double attack = (square - power) * oneMinusAttack + power;
        const double release = (square - power) * oneMinusRelease + power;
        const double moved = square > power ? attack : release;
        power = voiced ? moved : power;
    }

    double getPower() const noexcept { return power; }

private:
    double oneMinusAttack = 0.0;
    double oneMinusRelease = 0.0;
    double power = 1e-6;
};
