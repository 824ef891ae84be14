#pragma once

#include "report/RideTrace.h"

#include <juce_graphics/juce_graphics.h>

/** The whole ride of a file drawn in the editor's graph style: in (grey), out (white) and
    the ride gain (gold) in its strip, with the Target dashed, the Ignore Below line and a
    time axis sized to the file. Each column of the trace is drawn from its least to its
    most value, so a trace of any length costs what one of a few thousand points does. */
juce::Image drawRidePlot (const RideTrace& trace, double durationSeconds, float targetDb, float floorDb, const juce::String& title, int width = 1600, int height = 600);

bool writeRidePlot (const juce::File& file, const juce::Image& image, juce::String& error);

/** The time-axis step in seconds that gives at most about twelve labels. */
double ridePlotTimeStep (double durationSeconds);
