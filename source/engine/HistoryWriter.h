#pragma once

#include "HistoryPoint.h"
#include "RideState.h"

#include <algorithm>
#include <atomic>

/** The history the editor draws: 60 points a second, each the published values as they
    stand at the end of the sub-block that reaches it. The engine cuts its blocks at
    these points. */
class HistoryWriter
{
public:
    HistoryWriter (HistoryRing& ring, std::atomic<int>& writeIndex) noexcept : history (ring), historyWriteIndex (writeIndex) {}

    void prepare (double sampleRate) noexcept
    {
        period = std::max (1, (int) (sampleRate / 60.0));
        countdown = period;
    }

    int samplesToNextPoint() const noexcept { return countdown; }
    int getPeriod() const noexcept { return period; }

    /** Counts a sub-block of length samples (at most samplesToNextPoint()); true when it
        reaches the next point, which then must be written. */
    bool advance (int length) noexcept
    {
        countdown -= length;

        if (countdown > 0)
            return false;

        countdown = period;
        return true;
    }

    /** Writes the next point from the published values, and then makes it visible. */
    void write (const RideState& published, float outputDb) noexcept
    {
        const int index = (historyWriteIndex.load (std::memory_order_relaxed) + 1) % historySize;
        auto& point = history[(size_t) index];

        const float inDb = published.vocalLevelDb.load();
        const float gainDb = published.currentGainDb.load();

        point.inDb.store (inDb, std::memory_order_relaxed);
        point.outDb.store ((gainDb + inDb) + outputDb, std::memory_order_relaxed);
        point.gainDb.store (gainDb, std::memory_order_relaxed);
        point.beatDb.store (published.beatLevelDb.load(), std::memory_order_relaxed);
        point.active.store (published.vocalActive.load(), std::memory_order_relaxed);

        historyWriteIndex.store (index, std::memory_order_release);
    }

private:
    HistoryRing& history;
    std::atomic<int>& historyWriteIndex;
    int period = 800;
    int countdown = 800;
};
