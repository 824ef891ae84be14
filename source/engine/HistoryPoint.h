#pragma once

#include <array>
#include <atomic>

/** One point of the 10-second history. Each field is a relaxed atomic so the graph can
    read while the audio thread writes; a point becomes visible through historyWriteIndex. */
struct HistoryPoint
{
    std::atomic<float> inDb { -100.0f };
    std::atomic<float> outDb { -100.0f };
    std::atomic<float> gainDb { 0.0f };
    std::atomic<float> beatDb { -100.0f };
    std::atomic<bool> active { false };
};

constexpr int historySize = 600;
using HistoryRing = std::array<HistoryPoint, historySize>;
