#pragma once

#include "Decibels.h"

#include <cmath>

/** The beat's power, a 1.5 s envelope, and its reference: the mean power of the first
    five seconds it is above 1e-6 (after a prepare or a Learn). The gain computer lifts
    the Target by the beat's move away from that reference. */
class BeatFollower
{
public:
    void prepare (double sampleRate) noexcept
    {
        oneMinusBeat = 1.0 - std::exp (-1.0 / (sampleRate * 1.5));
        referenceLength = (int) (sampleRate * 5.0);
        power = 1e-9;
        restartReference();
    }

    void restartReference() noexcept
    {
        referenceSum = 0.0;
        referenceCount = 0;
    }

    void follow (double square) noexcept
    {
        power = (square - power) * oneMinusBeat + power;

        if (power > 1e-6 && referenceCount < referenceLength)
        {
            referenceSum += square;

            if (++referenceCount == referenceLength)
                referenceDb = powerToDb (referenceSum / referenceLength);
        }
    }

    double getPower() const noexcept { return power; }
    bool hasReference() const noexcept { return referenceCount >= referenceLength; }
    double getReferenceDb() const noexcept { return referenceDb; }

private:
    double oneMinusBeat = 0.0;
    double power = 1e-9;
    double referenceSum = 0.0;
    double referenceDb = -100.0;
    int referenceCount = 0;
    int referenceLength = 240000;
};
