#pragma once

#include <atomic>

/** The values the ride engine and the message thread hand each other: meters and flags
    the engine publishes, and the requests the message thread makes of it. Every field is
    an atomic with one writer per direction, except learnSeconds, which never changes.
    The processor owns them (TovelProcessor::rideState); the engine writes them. */
struct RideState
{
    std::atomic<float> currentGainDb { 0.0f };
    std::atomic<float> beatLiftDb { 0.0f };
    std::atomic<float> vocalLevelDb { -100.0f };
    std::atomic<float> beatLevelDb { -100.0f };
    std::atomic<float> learnedTargetDb { -18.0f };
    std::atomic<bool> vocalActive { false };
    std::atomic<bool> learnReady { false };
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<bool> beatReferenceReset { false };
    std::atomic<bool> learnActive { false };
    std::atomic<bool> learnRestart { false };
    double learnSeconds = 6.0;
    std::atomic<int> learnCount { 0 };
};

/** Starts (or restarts) a Learn and the beat reference's measurement; any thread but the
    audio thread. */
void requestLearn (RideState& state) noexcept;

/** 0 when no Learn runs, else the measured share of the Learn, at most 1. */
double learnProgressOf (const RideState& state) noexcept;
