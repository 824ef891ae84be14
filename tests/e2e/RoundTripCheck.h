#pragma once

#include "JackLoop.h"
#include "TestPhrase.h"

namespace tovel::e2e
{
/** The ride settings the check expects the program to run with: Target as restored from
    the saved state, Range Up at its default, the lookahead at 48 kHz. */
struct ExpectedRide
{
    double targetDb = -30.0;
    double rangeUpDb = 9.0;
    int lookaheadSamples = 1200;
};

/** Compares what came back through the program with the phrase that went in. Returns
    one line per fault found (none when all holds) and fills summary with the figures. */
juce::StringArray checkRoundTrip (const TestPhrase& phrase, const Recording& recording, const ExpectedRide& expected, juce::String& summary);

} // namespace tovel::e2e
