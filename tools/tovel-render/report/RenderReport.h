#pragma once

#include "FileRender.h"

#include <vector>

/** The loudness table: one row per file, failed files marked. */
juce::String formatTableReport (const std::vector<FileReport>& reports);

/** The same as JSON; loudness values without a measurable level are null. */
juce::String formatJsonReport (const std::vector<FileReport>& reports);
