#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Writes a side file (CSV, picture) through a temporary file beside it that replaces the
    target only when everything was written, so a failure never leaves half a file.
    Returns false, with the file named in error, when anything fails. */
bool writeFileAtomically (const juce::File& file,
                          const std::function<bool (juce::OutputStream&)>& writeContent,
                          const juce::String& failureText,
                          juce::String& error);
