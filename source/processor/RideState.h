/*
 * Holds the levels, gains, filters and counters that the ride carries from one block to the next,
 * with defaults that fit 48 kHz. TovelProcessor passes the same object to requestLearn and
 * learnProgressOf. The atomic members make the struct non-copyable, so it has to be shared by
 * reference.
 */
#pragma once

#include "Biquad.h"

#include <atomic>
#include <vector>

/** The ride engine's state. The atomics at the top are published to the message thread;
    the plain fields belong to the audio thread alone (see TovelProcessor). */
struct RideState
{
    std::atomic<float> currentGainDb { 0.0f };
    std::atomic<float> beatLiftDb { 0.0f };
    std::atomic<float> vocalLevelDb { -100.0f };
    std::atomic<float> beatLevelDb { -100.0f };
    std::atomic<float> learnedTargetDb { -18.0f };
    std::atomic<bool> vocalActive { false };
    std::atomic<bool> learnReady { false };

    double fastCoeff = 0.0;
    double attackCoeff = 0.0;
    double releaseCoeff = 0.0;
    double beatCoeff = 0.0;
    double upCoeff = 0.0;
    double downCoeff = 0.0;
    double returnCoeff = 0.0;
    double readCoeff = 0.0;
    double breathCoeff = 0.0;
    double floorPower = 0.0001;
    float lastSpeed = -1.0f;
    float lastFloor = 0.0f;
    /* Linear gain: 1.0 is the 0 dB at which smoothedGainDb starts. */
    float rampGain = 1.0f;
    float rampStep = 0.0f;
    int controlCountdown = 0;
    /* Counted in samples: 240000 / 48000 = 5 seconds, so the length only holds for that rate. */
    int beatReferenceLength = 240000;
    /* 7200 / 48000 = 150 ms. */
    int holdLength = 7200;
    std::atomic<double> sampleRate { 48000.0 };
    int lookaheadSamples = 480;
    int delayWriteIndex = 0;
    int holdCounter = 0;
    std::vector<std::vector<float>> delayLines;
    DetectorChain vocalFilters;
    DetectorChain beatFilters;
    /* Powers convert with 10 * log10: 1e-6 is -60 dB, 1e-9 is -90 dB. Starting above zero keeps
       the logarithm finite. */
    double levelPower = 1e-6;
    double fastPower = 1e-9;
    double beatPower = 1e-9;
    double beatReferenceSum = 0.0;
    double beatReferenceDb = -100.0;
    double smoothedGainDb = 0.0;
    int beatReferenceCount = 0;
    std::atomic<bool> beatReferenceReset { false };
    bool heldActive = false;
    std::atomic<bool> learnActive { false };
    std::atomic<bool> learnRestart { false };
    double learnSum = 0.0;
    double learnSeconds = 6.0;
    /* Each atomic is indivisible only by itself; reading two of them can mix values from different
       moments. */
    std::atomic<int> learnCount { 0 };
};
