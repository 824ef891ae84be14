#pragma once

#include "FileRender.h"
#include "report/CsvTrace.h"
#include "report/RideTrace.h"

#include <optional>

/** The ride's history for --csv (written as it comes) and --plot (drawn at the end from
    the bounded trace), and the gain range the report gives. */
class SideFiles final
{
public:
    /** Opens the CSV's temporary file; one line naming it when it cannot be. */
    juce::String open (const FileJob& job);

    void add (const RidePoint& point);

    /** The gain range into the report, the CSV into place and the plot drawn; one line
        naming the file that could not be written, or empty. */
    juce::String finish (const FileJob& job, FileReport& report, float floorDb);

private:
    RideTrace trace;
    std::optional<CsvTrace> csv;
};
