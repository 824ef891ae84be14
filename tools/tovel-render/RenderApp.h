#pragma once

#include <juce_core/juce_core.h>

#include <ostream>
#include <vector>

/** The whole program behind main(): parses the arguments, rides every input (several at
    once), shows progress, prints the loudness report and returns the exit status
    (0 all ridden, 1 some file failed, 2 bad options). terminal selects the progress bar
    over plain progress lines. */
int runRenderCommand (const std::vector<juce::String>& arguments, std::ostream& out, std::ostream& err, bool terminal);
