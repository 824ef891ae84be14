/*
 * Turns the standing of every file in a batch into one weighted fraction and draws it as a text
 * bar. Both functions work from the list alone and keep no state between calls.
 */
#include "report/ProgressBar.h"

#include <algorithm>
#include <cmath>

double batchFraction (const std::vector<FileStanding>& files)
{
    double knownTotal = 0.0;
    int known = 0;

    for (const auto& file : files)
        if (file.total > 0)
        {
            knownTotal += (double) file.total;
            ++known;
        }

    // With lengths 100 and 300 known, a file of unknown length weighs 200; with none known each
    // weighs 1, so the bar simply counts files.
    const double unknownWeight = known > 0 ? knownTotal / known : 1.0;
    double done = 0.0, total = 0.0;
    // Stays true for an empty list, which therefore gives 1.0.
    bool allFinished = true;

    for (const auto& file : files)
    {
        const double weight = file.total > 0 ? (double) file.total : unknownWeight;
        total += weight;
        done += file.finished ? weight : file.total > 0 ? weight * std::clamp ((double) file.done / (double) file.total, 0.0, 1.0)
                                                        : 0.0;
        allFinished = allFinished && file.finished;
    }

    const double fraction = total > 0.0 ? done / total : 0.0;

    // A file at its last sample is not yet written: the bar reaches its end with the batch.
    return allFinished ? 1.0 : std::min (fraction, 0.999);
}

juce::String progressBar (const std::vector<FileStanding>& files)
{
    constexpr int width = 30;
    const double fraction = batchFraction (files);
    // Rounding down keeps the last cell open: the cap of 0.999 gives 29.97, so 29 cells and 99%,
    // until every file has finished.
    const int filled = juce::jlimit (0, width, (int) std::floor (fraction * width));
    const auto finished = std::count_if (files.begin(), files.end(), [] (const FileStanding& f)
                                         { return f.finished; });

    return "\r[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString (".", width - filled) + "] "
           + juce::String ((int) std::floor (fraction * 100.0)).paddedLeft (' ', 3) + "%  " + juce::String ((int) finished) + "/"
           + juce::String ((int) files.size()) + " files";
}
