/*
 * Writes each point as a line of a temporary file and gives it the target's name in finish(). That
 * call comes last: it closes the stream, after which add() writes nothing.
 */
#include "report/CsvTrace.h"

CsvTrace::CsvTrace (const juce::File& file)
    : target (file), temporary (file), stream (std::make_unique<juce::FileOutputStream> (temporary.file))
{
    if (openedOk())
        *stream << "time_s,in_db,out_db,gain_db,active\n";
}

void CsvTrace::add (const RidePoint& p)
{
    if (openedOk())
        *stream << juce::String (p.time, 4) << "," << juce::String (p.inDb, 2) << "," << juce::String (p.outDb, 2) << ","
                << juce::String (p.gainDb, 2) << "," << (p.active ? "1" : "0") << "\n";
}

bool CsvTrace::finish (juce::String& error)
{
    bool written = openedOk();

    if (written)
    {
        stream->flush();
        written = ! stream->getStatus().failed();
    }

    // Closed before the move, so that no open handle remains on it.
    stream.reset();

    if (written && temporary.moveTo (target))
        return true;

    error = target.getFullPathName() + ": cannot be written";
    return false;
}
