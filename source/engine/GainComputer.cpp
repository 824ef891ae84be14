/*
 * Turns detector levels into a linear gain, one step per 16 samples. A step picks a target and a
 * coefficient, smooths the gain in dB, then converts it. Output multiplies only the returned
 * value, so the smoothed gain excludes it. After prepare, setSpeed must run again, since prepare
 * leaves the up and down coefficients at the old rate.
 */
#include "GainComputer.h"

#include "Decibels.h"

#include <cmath>

void GainComputer::prepare (double sampleRate) noexcept
{
    smoothedGainDb = 0.0;
    // Each coefficient is exp(-16 / (seconds * rate)): 2 s here, then 15 ms and 60 ms.
    returnCoeff = std::exp (-16.0 / (sampleRate + sampleRate));
    readCoeff = std::exp (-16.0 / (sampleRate * 0.015));
    breathCoeff = std::exp (-16.0 / (sampleRate * 0.06));
}

void GainComputer::setSpeed (double timeConstant, double sampleRate) noexcept
{
    upCoeff = std::exp (-16.0 / (timeConstant * sampleRate));
    // Falls use 0.4 of the time constant: 1 s up means 0.4 s down.
    downCoeff = std::exp (-16.0 / (timeConstant * 0.4 * sampleRate));
}

void GainComputer::setOutput (float outputDb) noexcept
{
    if (outputDb != lastOutputDb)
    {
        lastOutputDb = outputDb;
        outputGain = std::pow (10.0f, outputDb / 20.0f);
    }
}

float GainComputer::step (const ControlPoint& point, bool hasBeat, const EngineSettings& settings) noexcept
{
    if (point.levelPower != lastLevelPower)
    {
        lastLevelPower = point.levelPower;
        lastLevelDb = powerToDb (point.levelPower);
    }

    const double levelDb = lastLevelDb;
    double lift = 0.0;

    if (hasBeat)
    {
        const double beatDb = powerToDb (point.beatPower);
        rideState.beatLevelDb.store ((float) beatDb, std::memory_order_release);

        // Otherwise the lift stays 0. A beat 6 dB over its reference at 50 % lifts by 3 dB.
        if (point.beatHasReference && beatDb > -60.0)
            lift = limit ((beatDb - point.beatReferenceDb) * (double) settings.beat / 100.0, -6.0, 6.0);

        rideState.beatLiftDb.store ((float) lift, std::memory_order_release);
    }

    // These defaults stand in gaps without Breaths: the gain drifts back to 0 dB.
    double gainTarget = 0.0;
    double coeff = returnCoeff;

    if (settings.mode == (int) AutomationMode::read)
    {
        gainTarget = limit ((double) settings.tovel, -24.0, 24.0);
        coeff = readCoeff;
    }
    else if (point.heldActive)
    {
        // Target -18 without lift, at level -30, asks for +12; Up 9 limits it to +9.
        gainTarget = limit ((double) settings.target + lift - levelDb, -(double) settings.down, (double) settings.up);
        coeff = gainTarget > smoothedGainDb ? upCoeff : downCoeff;
    }
    else if (settings.quiet > 0.01f)
    {
        gainTarget = -(double) settings.quiet;
        coeff = breathCoeff;
    }

    smoothedGainDb = (gainTarget - smoothedGainDb) * (1.0 - coeff) + smoothedGainDb;

    const float gainDb = (float) smoothedGainDb;

    // Compared as float, so smaller moves of the double skip the power.
    if (! (gainDb == lastGainDb))
    {
        lastGainDb = gainDb;
        lastGain = std::pow (10.0f, gainDb / 20.0f);
    }

    rideState.vocalLevelDb.store ((float) levelDb, std::memory_order_release);
    return lastGain * outputGain;
}
