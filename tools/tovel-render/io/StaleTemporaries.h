#pragma once

#include <juce_core/juce_core.h>

/** Removes from folder the temporary files a killed run of tovel-render left behind: the
    hidden ".NAME.partial-PID-HEX" outputs, and "tovel-render-stdin-PID-HEX" and
    "tovel-render-stdout-PID-HEX.EXT" copies of standard input and output. Only files of
    exactly those names whose process no longer runs are removed; a file of a live
    process (or of one this user cannot see) is kept. Returns how many were removed. */
int removeStaleTemporaries (const juce::File& folder);

/** The process ID in a temporary file's name as above, or 0 when the name is not one. */
int processOfTemporary (const juce::String& fileName);
