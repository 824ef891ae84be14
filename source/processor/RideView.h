#pragma once

#include <engine/HistoryPoint.h>
#include <engine/RideState.h>
#include <settings/ParameterTable.h>

#include <array>
#include <atomic>

/** What the editor reads of the processor, and only reads: the values the ride engine
    publishes (meters, flags, Learn, the history ring) and the parameters' raw values.
    Every one is an atomic the processor owns; a view is a handful of references, made by
    TovelProcessor::getView() and valid while the processor lives. It does not include
    the engine, so the editor does not rebuild when the engine changes. */
struct RideView
{
    const RideState& rideState;
    const HistoryRing& history;
    const std::atomic<int>& historyWriteIndex;
    const std::atomic<bool>& beatPresent;
    const std::array<std::atomic<float>*, parameterCount>& rawParameterValues;

    float getRawValue (ParameterIndex index) const noexcept { return rawParameterValues[(size_t) index]->load(); }

    /** 0 when no Learn runs, else the measured share of the Learn, at most 1. */
    double learnProgress() const noexcept { return learnProgressOf (rideState); }
};
