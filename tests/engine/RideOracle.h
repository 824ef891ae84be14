#pragma once

// A plain, slow transcription of the ride, written from its definition and sharing no
// code with the engine: one loop over the samples that does each step in the order the
// ride is defined (mono mix, detector filters, gate, envelope, beat, hold, Learn, control
// step, ramp, delay), with the same float and double boundaries. The engine is checked
// against it bit for bit.
//
//   RideOracle oracle;
//   oracle.prepare (sampleRate, vocalChannels);
//   oracle.process (vocal, vocalChannels, beat, beatChannels, numSamples, settings);
//   oracle.processBypassed (vocal, vocalChannels, numSamples);
//   oracle.startLearn();
//   oracle.published, oracle.history, oracle.historyWriteIndex   what it publishes

#include <array>
#include <vector>

namespace oracle
{
struct Settings
{
    float target, up, down, speed, floor, quiet, beat, output, tovel, mode, deess;
};

struct Section
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f, z1 = 0.0f, z2 = 0.0f;
};

struct Published
{
    float currentGainDb = 0.0f, beatLiftDb = 0.0f, vocalLevelDb = -100.0f, beatLevelDb = -100.0f;
    float learnedTargetDb = -18.0f;
    bool vocalActive = false, learnReady = false, beatPresent = false;
    bool learnActive = false, learnRestart = false, beatReferenceReset = false;
    int learnCount = 0;
};

struct Point
{
    float inDb = -100.0f, outDb = -100.0f, gainDb = 0.0f, beatDb = -100.0f;
    bool active = false;
};

class RideOracle
{
public:
    void prepare (double sampleRate, int vocalChannels);
    void process (float* const* vocal, int vocalChannels, const float* const* beat, int beatChannels, int numSamples,
                  const Settings& settings);
    void processBypassed (float* const* vocal, int vocalChannels, int numSamples);
    void startLearn();

    Published published;
    std::array<Point, 600> history {};
    int historyWriteIndex = 0;

private:
    void subBlock (float* const* vocal, int vocalChannels, const float* const* beat, int beatChannels, int offset,
                   int length, const Settings& settings);
    void controlStep (bool hasBeat, const Settings& settings, float outputGain);
    void delay (float* const* vocal, int vocalChannels, int index);

    double sampleRate = 48000.0;
    int lookaheadSamples = 480;
    std::vector<std::vector<float>> delayLines;
    int delayWriteIndex = 0;
    std::array<Section, 3> vocalFilters, beatFilters;

    double fastCoeff = 0, attackCoeff = 0, releaseCoeff = 0, beatCoeff = 0;
    double upCoeff = 0, downCoeff = 0, returnCoeff = 0, readCoeff = 0, breathCoeff = 0;
    double floorPower = 0.0001;
    float lastSpeed = -1.0f, lastFloor = 0.0f;

    double levelPower = 1e-6, fastPower = 1e-9, beatPower = 1e-9;
    double beatReferenceSum = 0, beatReferenceDb = -100.0, smoothedGainDb = 0;
    int beatReferenceCount = 0, beatReferenceLength = 240000;
    int holdCounter = 0, holdLength = 7200;
    bool heldActive = false;
    float rampGain = 1.0f, rampStep = 0.0f;
    int controlCountdown = 0;
    double learnSum = 0;
    const double learnSeconds = 6.0;
    int historyPeriod = 800, historyCountdown = 800;
};
} // namespace oracle
