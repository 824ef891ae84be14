#pragma once

#include "TemporaryOutput.h"
#include "ride/RideRenderer.h"

#include <memory>

/** --csv: the ride's points written as they come (time, in, out, gain, active), so that
    a ride of any length needs no memory for them. The file appears under its name only
    when finished; until then it is a hidden temporary beside it. */
class CsvTrace final
{
public:
    explicit CsvTrace (const juce::File& target);

    bool openedOk() const noexcept { return stream != nullptr && stream->openedOk(); }

    void add (const RidePoint& point);

    /** Puts the file in place. False, with one line naming it, when any write failed. */
    bool finish (juce::String& error);

private:
    juce::File target;
    TemporaryOutput temporary;
    std::unique_ptr<juce::FileOutputStream> stream;

    JUCE_DECLARE_NON_COPYABLE (CsvTrace)
};
