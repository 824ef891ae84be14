/*
 * Passes each ride point to the trace and, if asked for, to the CSV, then completes both at the
 * end. Call open first, add for each point, and finish once.
 */
#include "report/SideFiles.h"

#include "report/RidePlot.h"

juce::String SideFiles::open (const FileJob& job)
{
    if (job.csv != juce::File() && ! csv.emplace (job.csv).openedOk())
        return job.csv.getFullPathName() + ": cannot be written";

    return {};
}

void SideFiles::add (const RidePoint& point)
{
    trace.add (point);

    if (csv.has_value())
        csv->add (point);
}

juce::String SideFiles::finish (const FileJob& job, FileReport& report, float floorDb)
{
    if (! trace.empty())
    {
        // Without any points the report keeps the gain values it came with.
        report.gainMinDb = trace.gainRange().least;
        report.gainMaxDb = trace.gainRange().most;
    }

    juce::String error;

    // A CSV failure returns here, before the plot is drawn.
    if (csv.has_value() && ! csv->finish (error))
        return error;

    if (job.plot != juce::File())
    {
        const auto image = drawRidePlot (trace, report.seconds, report.targetDb, floorDb, job.input.getFileName());

        if (! writeRidePlot (job.plot, image, error))
            return error;
    }

    return {};
}
