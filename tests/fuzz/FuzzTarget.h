#pragma once

// What every libFuzzer target here shares: the framework set up once for the whole run
// (the knob needs a message manager) and a failed property turned into a crash, which
// libFuzzer keeps as a finding. The framework and the objects under test are never torn
// down: libFuzzer leaves through exit(), where the framework's own statics are already
// gone, so shutting it down then would free them twice.

#include "FuzzChecks.h"

#include <cstdio>
#include <cstdlib>

namespace fuzztarget
{
inline void require (const std::string& problem)
{
    if (problem.empty())
        return;

    std::fprintf (stderr, "property failed: %s\n", problem.c_str());
    std::abort();
}
} // namespace fuzztarget

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::initialiseJuce_GUI();
    return 0;
}
