#pragma once

#include "EngineSettings.h"
#include "RideState.h"

#include <limits>

/** What a control step sees of the detectors, as they stand on its sample. */
struct ControlPoint
{
    double levelPower;
    double beatPower;
    bool beatHasReference;
    double beatReferenceDb;
    bool heldActive;
};

/** The gain computer, run at every control step: moves the smoothed gain (dB, double)
    toward the Target minus the level while the vocal is held active (within Up and Down,
    the Target lifted by the beat), toward -Breaths in the gaps, or toward the "tovel"
    value in Read mode, and gives the ramp its target (with Output). It publishes the
    meters it works out. */
class GainComputer
{
public:
    explicit GainComputer (RideState& state) noexcept : rideState (state) {}

    void prepare (double sampleRate) noexcept;

    /** timeConstant: Speed's time constant in seconds (see speedTimeConstant). */
    void setSpeed (double timeConstant, double sampleRate) noexcept;

    /** Output in dB, for the ramp targets of the steps that follow. */
    void setOutput (float outputDb) noexcept;

    /** One control step; returns the ramp's new target (the gain with Output, linear). */
    float step (const ControlPoint& point, bool hasBeat, const EngineSettings& settings) noexcept;

    double getGainDb() const noexcept { return smoothedGainDb; }

private:
    RideState& rideState;
    double smoothedGainDb = 0.0;
    double upCoeff = 0.0, downCoeff = 0.0, returnCoeff = 0.0, readCoeff = 0.0, breathCoeff = 0.0;

    // The logarithm and the powers only change when their inputs do; while the voice
    // rests (envelope held) or the gain stands still they are not worked out again. NaN
    // keys match nothing, so the first step works both out.
    double lastLevelPower = std::numeric_limits<double>::quiet_NaN();
    double lastLevelDb = 0.0;
    float lastGainDb = std::numeric_limits<float>::quiet_NaN();
    float lastGain = 1.0f;
    float lastOutputDb = 0.0f;
    float outputGain = 1.0f;
};
