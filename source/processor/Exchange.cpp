// What crosses between the audio thread and the message thread: Learn requests and
// progress, and the history ring. Each value has one writer per direction.

#include "TovelProcessor.h"

void TovelProcessor::startLearn()
{
    // The order matters: the audio thread reads learnActive before it takes learnRestart,
    // so a Learn it sees as active has always had its accumulators cleared.
    auto& s = rideState;
    s.learnReady = false;
    s.learnCount = 0;
    s.learnRestart = true;
    s.learnActive = true;
    s.beatReferenceReset = true;
}

double TovelProcessor::learnProgress() const
{
    const auto& s = rideState;

    if (! s.learnActive.load())
        return 0.0;

    return juce::jmin (1.0, (double) s.learnCount.load() / (s.learnSeconds * s.sampleRate.load()));
}

void TovelProcessor::writeHistoryPoint (float output) noexcept
{
    const auto& s = rideState;
    const int index = (historyWriteIndex.load (std::memory_order_relaxed) + 1) % historySize;
    auto& point = history[(size_t) index];

    const float inDb = s.vocalLevelDb.load();
    const float gainDb = s.currentGainDb.load();

    point.inDb.store (inDb, std::memory_order_relaxed);
    point.outDb.store ((gainDb + inDb) + output, std::memory_order_relaxed);
    point.gainDb.store (gainDb, std::memory_order_relaxed);
    point.beatDb.store (s.beatLevelDb.load(), std::memory_order_relaxed);
    point.active.store (s.vocalActive.load(), std::memory_order_relaxed);

    historyWriteIndex.store (index, std::memory_order_release);
}
