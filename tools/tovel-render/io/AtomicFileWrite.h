#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Why a write to a file failed, from its stream's status: "the disk is full" where the
    system said so (ENOSPC), else the system's own words; empty when it did not fail. */
juce::String writeFailureReason (const juce::Result& status);

/** Writes a side file (CSV, picture) through a temporary file beside it that replaces the
    target only when everything was written, so a failure never leaves half a file.
    Returns false, with the file named in error and the reason where the system gave one,
    when anything fails. */
bool writeFileAtomically (const juce::File& file,
                          const std::function<bool (juce::OutputStream&)>& writeContent,
                          const juce::String& failureText,
                          juce::String& error);
