#pragma once

#include "FileRender.h"
#include "RenderOptions.h"

#include <ostream>

/** "-" as the input or as -o: standard input is taken into a temporary file first (its
    format is found from its content, and a second pass can read it again), and the
    output is written to a temporary file that is copied to standard output when it is
    complete. Both files are removed when this goes, also on an interrupt. */
class StandardStreams final
{
public:
    StandardStreams() = default;
    ~StandardStreams();

    /** Puts the temporary files in place of "-" in options. False with one line in error
        when "-" is used where it cannot be, or standard input cannot be read. */
    bool open (RenderOptions& options, juce::String& error);

    bool writesToStandardOutput() const noexcept { return stdoutFile != juce::File(); }

    /** Names standard input and output as such in a report, in place of the files. */
    void nameStreams (FileReport& report) const;

    /** Copies a finished output to out. False when out does not take it all. */
    bool finish (const std::vector<FileReport>& reports, std::ostream& out);

private:
    juce::File stdinFile, stdoutFile;
    int stdinSlot = -1, stdoutSlot = -1;

    JUCE_DECLARE_NON_COPYABLE (StandardStreams)
};
