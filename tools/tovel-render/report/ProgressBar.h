#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Where one file of a batch stands, as the progress display sees it. */
struct FileStanding
{
    juce::int64 done = 0;
    juce::int64 total = 0; // 0 while its length is unknown (not started, or a stream)
    bool finished = false; // ridden, failed or refused
};

/** The share of a batch's work done, 0..1: files weigh their length, one whose length is
    not known yet the mean of the known ones; a finished file counts whole. Below 1 while
    any file is unfinished. */
double batchFraction (const std::vector<FileStanding>& files);

/** The progress line, drawn over itself with a carriage return: "[###...]  40%  2/5 files". */
juce::String progressBar (const std::vector<FileStanding>& files);
