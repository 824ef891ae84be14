/*
 * Lets the rest of the program work on ordinary files when "-" is given. open() swaps "-" for
 * temporary paths before the ride, nameStreams() turns those paths back into stream names in the
 * reports, finish() copies the output on, and the destructor deletes both files. An empty
 * juce::File in a member marks a stream that is not in use.
 */
#include "StandardStreams.h"

#include "StaleTemporaries.h"

#include <unistd.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace
{
juce::File temporaryFile (const juce::String& purpose, const juce::String& extension)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("tovel-render-" + purpose + "-" + juce::String (::getpid()) + "-"
                       + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + extension);
}

bool copyStandardInput (const juce::File& file)
{
    juce::FileOutputStream stream (file, 1 << 20);

    if (!stream.openedOk())
        return false;

    std::vector<char> piece ((size_t) 1 << 20);

    for (;;)
    {
        // A read from a pipe may return less than a full piece; only 0 means the end of the input.
        const auto count = ::read (STDIN_FILENO, piece.data(), piece.size());

        if (count == 0)
            break;

        if (count < 0)
        {
            // A signal arrived before any byte was read, so nothing is lost by asking again.
            if (errno == EINTR)
                continue;

            return false;
        }

        if (!stream.write (piece.data(), (size_t) count))
            return false;
    }

    // Up to 1 MB may still sit in the stream's buffer, so a full disk can show up only here; the
    // status is therefore checked after the flush.
    stream.flush();
    return !stream.getStatus().failed();
}
} // namespace

StandardStreams::~StandardStreams()
{
    // Deleted first and unregistered after, so an interrupt in between still finds the files
    // registered.
    for (const auto& file : { stdinFile, stdoutFile })
        if (file != juce::File())
            file.deleteFile();

    interruptCleanup::remove (stdinSlot);
    interruptCleanup::remove (stdoutSlot);
}

bool StandardStreams::open (RenderOptions& options, juce::String& error)
{
    const auto stdinUses = std::count (options.inputs.begin(), options.inputs.end(), juce::String ("-"));

    if (stdinUses > 1)
    {
        error = "standard input (-) can be read only once";
        return false;
    }

    if (options.output == "-" && options.inputs.size() > 1)
    {
        error = "-o - writes a single input to standard output";
        return false;
    }

    if (stdinUses == 1 || options.output == "-")
        removeStaleTemporaries (juce::File::getSpecialLocation (juce::File::tempDirectory));

    if (stdinUses == 1)
    {
        stdinFile = temporaryFile ("stdin", {});
        // Registered before the copy starts, so that an interrupt during a long input removes the
        // partial file.
        stdinSlot = interruptCleanup::add (stdinFile);

        if (!copyStandardInput (stdinFile))
        {
            error = "standard input cannot be read into " + stdinFile.getParentDirectory().getFullPathName() + " (disk full?)";
            return false;
        }

        std::replace (options.inputs.begin(), options.inputs.end(), juce::String ("-"), stdinFile.getFullPathName());
    }

    if (options.output == "-")
    {
        // The extension follows the chosen format: "flac" gives ".flac", and an empty format gives
        // ".wav".
        stdoutFile = temporaryFile ("stdout", "." + (options.format.isNotEmpty() ? options.format : juce::String ("wav")));
        stdoutSlot = interruptCleanup::add (stdoutFile);
        options.output = stdoutFile.getFullPathName();
        options.force = true;
    }

    return true;
}

void StandardStreams::nameStreams (FileReport& report) const
{
    for (const auto& [file, name, device] : { std::make_tuple (stdinFile, "standard input", "/dev/stdin"), std::make_tuple (stdoutFile, "standard output", "/dev/stdout") })
    {
        // An unused stream must be skipped: its empty File would equal an empty input or output in
        // the report.
        if (file == juce::File())
            continue;

        report.error = report.error.replace (file.getFullPathName(), name);

        if (report.input == file)
            report.input = juce::File (device);

        if (report.output == file)
            report.output = juce::File (device);
    }
}

bool StandardStreams::finish (const std::vector<FileReport>& reports, std::ostream& out)
{
    // Nothing to copy counts as success, since a failed ride already carries its error in its
    // report. The first report is enough because open() allows just one input with -o -.
    if (stdoutFile == juce::File() || reports.empty() || !reports.front().ok)
        return true;

    juce::FileInputStream stream (stdoutFile);
    std::vector<char> piece ((size_t) 1 << 20);

    while (stream.openedOk() && !stream.isExhausted())
    {
        const int count = stream.read (piece.data(), (int) piece.size());

        if (count <= 0 || !out.write (piece.data(), count))
            return false;
    }

    out.flush();
    // A read error also ends the loop above, through openedOk(), so it is checked once more here.
    return stream.openedOk() && out.good();
}
