#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tovel::e2e
{
/** What came back from the JACK graph while the phrase was played, sample for sample on
    the phrase's own time line: the player's output looped straight back ("direct"), and
    the two output channels of the program under test. */
struct Recording
{
    std::vector<float> direct;
    std::vector<float> ridden[2];
    int xruns = 0;
    juce::StringArray portsSeen;
};

/** Plays a mono phrase into both inputs of the JACK client clientName and records its
    two outputs, through two clients of our own on the server that JACK_DEFAULT_SERVER
    names: a player and a recorder, so the graph holds no cycle and JACK runs player,
    program and recorder in that order within each period.

    Waits up to portTimeoutSeconds for the program's ports and for its device to be
    running (its outputs connected somewhere). */
juce::Result playThroughJack (const juce::String& clientName,
                              const std::vector<float>& phrase,
                              int expectedSampleRate,
                              double portTimeoutSeconds,
                              Recording& recording);

} // namespace tovel::e2e
