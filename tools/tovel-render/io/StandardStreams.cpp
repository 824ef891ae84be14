/*
 * Lets "-" pass through the program as an ordinary file name. open has to run first: it swaps "-"
 * for temporary paths and keeps them in stdinFile and stdoutFile. connect and nameStreams later
 * compare jobs and reports with these paths to find the ones that mean a stream. finish copies a
 * completed output file to the real stream, and the destructor deletes what is left.
 */
#include "StandardStreams.h"

#include "AtomicFileWrite.h"

#include "FfmpegReader.h"
#include "StaleTemporaries.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>
#include <vector>

namespace
{
juce::File temporaryFile (const juce::String& purpose, const juce::String& extension)
{
    // The name has to keep the form processOfTemporary parses, or a later run would not recognise
    // the file as a leftover.
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("tovel-render-" + purpose + "-" + juce::String (::getpid()) + "-"
                       + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + extension);
}

constexpr size_t probeBytes = 1 << 16;

/** Up to count bytes read from standard input into piece: how many, or -1 when it fails. */
ssize_t readStandardInput (char* piece, size_t count)
{
    for (;;)
    {
        const auto read = ::read (STDIN_FILENO, piece, count);

        // A signal that arrives before any byte is read makes read fail with EINTR; that is no
        // error of the input, so the read is repeated.
        if (read >= 0 || errno != EINTR)
            return read;
    }
}

/** The first bytes of standard input, up to probeBytes or its end. */
bool readStart (juce::MemoryBlock& start)
{
    std::vector<char> piece (probeBytes);
    size_t have = 0;

    // A pipe may hand over fewer bytes than asked for, so reading goes on until the piece is full
    // or the input ends. An input shorter than probeBytes is therefore held whole in start.
    while (have < probeBytes)
    {
        const auto count = readStandardInput (piece.data() + have, probeBytes - have);

        if (count < 0)
            return false;

        if (count == 0)
            break;

        have += (size_t) count;
    }

    start.replaceAll (piece.data(), have);
    return true;
}

/** Standard input from its start: the bytes already read, then the rest as it arrives. */
class StandardInputStream final : public juce::InputStream
{
public:
    explicit StandardInputStream (juce::MemoryBlock startBytes) : start (std::move (startBytes)) {}

    juce::int64 getTotalLength() override { return -1; }
    // Turns true once a read has come back without bytes, not as soon as the last byte is handed
    // out.
    bool isExhausted() override { return ended; }
    juce::int64 getPosition() override { return position; }
    // A pipe cannot be rewound, so the one position accepted is the current one.
    bool setPosition (juce::int64 newPosition) override { return newPosition == position; }

    int read (void* destination, int maxBytes) override
    {
        if (maxBytes <= 0)
            return 0;

        // One call never spans the kept bytes and the pipe. With 65536 bytes kept and the position
        // at 65000, a request for 4096 returns 536, and the next call reads from the pipe.
        if ((size_t) position < start.getSize())
        {
            const auto count = juce::jmin ((size_t) maxBytes, start.getSize() - (size_t) position);
            std::memcpy (destination, static_cast<const char*> (start.getData()) + position, count);
            position += (juce::int64) count;
            return (int) count;
        }

        const auto count = readStandardInput (static_cast<char*> (destination), (size_t) maxBytes);
        ended = count <= 0;

        if (ended)
            return 0;

        position += count;
        return (int) count;
    }

private:
    juce::MemoryBlock start;
    juce::int64 position = 0;
    bool ended = false;
};

// Writes start ahead of the rest, since those bytes have already left the pipe and cannot be read
// again. Any failure goes through the lambda, which fills reason and returns false.
bool copyStandardInput (const juce::MemoryBlock& start, const juce::File& file, juce::String& reason)
{
    juce::FileOutputStream stream (file, 1 << 20);
    const auto failed = [&]
    {
        reason = writeFailureReason (stream.getStatus());
        return false;
    };

    if (! stream.openedOk() || ! stream.write (start.getData(), start.getSize()))
        return failed();

    std::vector<char> piece ((size_t) 1 << 20);

    for (;;)
    {
        const auto count = readStandardInput (piece.data(), piece.size());

        if (count == 0)
            break;

        if (count < 0 || ! stream.write (piece.data(), (size_t) count))
            return failed();
    }

    // The stream buffers up to 1 MB, so a full disk may show up only when the last bytes are
    // flushed; the status is read after that.
    stream.flush();
    return ! stream.getStatus().failed() || failed();
}
} // namespace

StandardStreams::StandardStreams() = default;

StandardStreams::~StandardStreams()
{
    // A streamed standard input has a name here but no file, so there is nothing to delete for it.
    // The files go before their slots are given up, so that an interrupt in between still finds
    // them registered.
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

    // Beside standard input there is no folder to put NAME.ridden.EXT in.
    if (stdinUses == 1 && options.output.isEmpty() && options.presetFile.isEmpty())
    {
        error = "standard input (-) is ridden to -o FILE or to -o - (standard output)";
        return false;
    }

    // Done before this run makes its own names, and just when it uses the temporary folder for a
    // standard stream.
    if (stdinUses == 1 || options.output == "-")
        removeStaleTemporaries (juce::File::getSpecialLocation (juce::File::tempDirectory));

    if (stdinUses == 1)
    {
        juce::MemoryBlock start;

        // The choice between copy and stream depends on the first bytes, and they cannot be put
        // back. They are kept in start and handed to whichever way is taken.
        if (! readStart (start))
        {
            error = "standard input cannot be read";
            return false;
        }

        // Learn and the loudness target ride the input twice, from a copy of it.
        const bool readTwice = options.learn || options.loudness.has_value() || options.presetFile.isNotEmpty();
        // Set even when no copy is made: the path then serves as the mark by which connect and
        // nameStreams know standard input.
        stdinFile = temporaryFile ("stdin", {});

        if (readTwice || FfmpegReader::needsAFile (start.getData(), start.getSize()))
        {
            // Registered before the first byte is written, so that an interrupt during a long copy
            // is covered too.
            stdinSlot = interruptCleanup::add (stdinFile);

            if (juce::String reason; ! copyStandardInput (start, stdinFile, reason))
            {
                error = "standard input cannot be read into " + stdinFile.getParentDirectory().getFullPathName() + (reason.isNotEmpty() ? ": " + reason : juce::String());
                return false;
            }
        }
        else
        {
            stdinStream = std::make_unique<StandardInputStream> (std::move (start));
        }

        std::replace (options.inputs.begin(), options.inputs.end(), juce::String ("-"), stdinFile.getFullPathName());
    }

    if (options.output == "-")
    {
        stdoutFile = temporaryFile ("stdout", "." + (options.format.isNotEmpty() ? options.format : juce::String ("wav")));
        stdoutSlot = interruptCleanup::add (stdoutFile);
        options.output = stdoutFile.getFullPathName();
        options.force = true;
    }

    return true;
}

// Leaves a job alone when its input was copied, because stdinFile is then a real file to read by
// path. The job gets plain pointers, so this object and out have to outlive its use of them.
void StandardStreams::connect (FileJob& job, std::ostream& out) const
{
    if (stdinStream != nullptr && job.input == stdinFile)
        job.standardInput = stdinStream.get();

    if (stdoutFile != juce::File() && job.output == stdoutFile)
        job.standardOutput = &out;
}

void StandardStreams::nameStreams (FileReport& report) const
{
    for (const auto& [file, name, device] : { std::make_tuple (stdinFile, "standard input", "/dev/stdin"), std::make_tuple (stdoutFile, "standard output", "/dev/stdout") })
    {
        // An unused stream has the empty File, which would otherwise match a report whose own
        // input or output is empty.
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
    // open admits at most one input with "-o -", so the first report is the one that matters. True
    // here means there is nothing to copy, also when the ride failed: that failure is in the
    // report.
    if (stdoutFile == juce::File() || reports.empty() || ! reports.front().ok || reports.front().streamedOutput)
        return true;

    juce::FileInputStream stream (stdoutFile);
    std::vector<char> piece ((size_t) 1 << 20);

    while (stream.openedOk() && ! stream.isExhausted())
    {
        const int count = stream.read (piece.data(), (int) piece.size());

        if (count <= 0 || ! out.write (piece.data(), count))
            return false;
    }

    out.flush();
    // A file that could not be opened skips the loop above, so it is caught here. Flushing first
    // brings out an error on bytes that out still held.
    return stream.openedOk() && out.good();
}
