#pragma once

// A ride engine with the exchange values it publishes into, kept as its owner (the
// processor) keeps them: for tests that drive the engine without the framework.

#include <engine/RideEngine.h>

#include <atomic>

namespace testsupport
{
struct EngineWithExchange
{
    RideState rideState;
    HistoryRing history;
    std::atomic<int> historyWriteIndex { 0 };
    std::atomic<bool> beatPresent { false };
    RideEngine engine { { rideState, history, historyWriteIndex, beatPresent } };
};
} // namespace testsupport
