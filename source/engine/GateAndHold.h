#pragma once

#include <cmath>

/** The gate and its hold: the vocal counts as voiced while its 10 ms power is at or above
    Ignore Below, and stays held active for 0.15 s after the last voiced sample, so the
    gain computer does not let go between syllables. */
class GateAndHold
{
public:
    void prepare (double sampleRate) noexcept
    {
        oneMinusFast = 1.0 - std::exp (-1.0 / (sampleRate * 0.01));
        holdLength = (int) (sampleRate * 0.15);
        fastPower = 1e-9;
        holdCounter = 0;
        heldActive = false;
    }

    /** Ignore Below in dB. */
    void setFloor (float floorDb) noexcept { floorPower = std::pow (10.0, floorDb / 10.0); }

    /** Follows one squared detector sample; returns whether it is voiced. */
    bool follow (double square) noexcept
    {
        fastPower = (square - fastPower) * oneMinusFast + fastPower;
        const bool voiced = fastPower >= floorPower;

        if (voiced)
        {
            heldActive = true;
            holdCounter = holdLength;
        }
        else if (holdCounter > 0)
        {
            --holdCounter;
        }
        else
        {
            heldActive = false;
        }

        return voiced;
    }

    bool isHeldActive() const noexcept { return heldActive; }

private:
    double oneMinusFast = 0.0;
    double floorPower = 0.0001;
    double fastPower = 1e-9;
    int holdLength = 7200;
    int holdCounter = 0;
    bool heldActive = false;
};
