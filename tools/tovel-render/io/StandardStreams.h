#pragma once

#include "FileRender.h"
#include "options/RenderOptions.h"

#include <memory>
#include <ostream>

/** "-" as the input or as -o.

    Standard input is streamed: decoded as it arrives, ridden in one pass. It is taken into
    a temporary file first only where a stream cannot serve: --learn and --loudness, which
    ride the input twice, MP4/M4A, whose index may come after the audio, and MP3, whose
    gapless header FFmpeg honours only in a file. A WAV output
    streams to standard output while the ride goes on; any other type is written to a
    temporary file (its header is finished at the end) that is copied to standard output
    when it is complete. The files are removed when this goes, also on an interrupt. */
class StandardStreams final
{
public:
    StandardStreams();
    ~StandardStreams();

    /** Puts the names of the streams (or their temporary files) in place of "-" in
        options. False with one line in error when "-" is used where it cannot be, or
        standard input cannot be read. */
    bool open (RenderOptions& options, juce::String& error);

    bool writesToStandardOutput() const noexcept { return stdoutFile != juce::File(); }

    /** Gives a job that names a stream the stream itself; out is standard output. */
    void connect (FileJob& job, std::ostream& out) const;

    /** Names standard input and output as such in a report, in place of the files. */
    void nameStreams (FileReport& report) const;

    /** Copies an output written to its temporary file to out. False when out does not take it all. */
    bool finish (const std::vector<FileReport>& reports, std::ostream& out);

private:
    juce::File stdinFile, stdoutFile;
    int stdinSlot = -1, stdoutSlot = -1;
    std::unique_ptr<juce::InputStream> stdinStream; // when standard input is streamed

    JUCE_DECLARE_NON_COPYABLE (StandardStreams)
};
