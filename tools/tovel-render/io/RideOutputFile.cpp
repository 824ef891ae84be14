#include "RideOutputFile.h"

#include <editor/JuceCompat.h>

#include <array>
#include <cstring>

#if JUCE_LINUX
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace
{
constexpr int pendingCapacity = 32768; // frames, the writer's path
constexpr int directPieceBytes = 1 << 20;

constexpr int streamPieceBytes = 1 << 16;
constexpr juce::int64 unknownFrames = -1;

/** The header the WAV writer writes for frames frames, taken from the writer itself: it
    writes one for no samples into memory, and the two sizes in it are set for the real
    length, or to 0xFFFFFFFF for unknownFrames. Empty when the writer refuses, or for a
    length that needs its 64-bit form. */
juce::MemoryBlock wavHeaderFor (juce::AudioFormat& format, double sampleRate, int channels, int bits, juce::int64 frames)
{
    juce::MemoryBlock header;

    {
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::MemoryOutputStream> (header, false);
        const auto writer = compat::createWriter (format, stream, sampleRate, channels, bits);

        if (writer == nullptr)
            return {}; // refused: the writer's path reports it
    }                  // the header is final when the writer goes

    const auto dataBytes = frames == unknownFrames ? 0 : (juce::uint64) frames * (juce::uint64) channels * (juce::uint64) (bits / 8);
    const auto* bytes = static_cast<const char*> (header.getData());
    const auto size = header.getSize();

    if (dataBytes >= 0x80000000ull || size < 20 || std::memcmp (bytes, "RIFF", 4) != 0 || std::memcmp (bytes + size - 8, "data", 4) != 0
        || juce::ByteOrder::littleEndianInt (bytes + size - 4) != 0)
        return {};

    // The RIFF size counts the data and the pad byte that keeps the file's length even.
    const auto riffSize = frames == unknownFrames ? 0xffffffffu : juce::ByteOrder::littleEndianInt (bytes + 4) + (juce::uint32) dataBytes + (juce::uint32) (dataBytes & 1);
    const auto dataSize = frames == unknownFrames ? 0xffffffffu : (juce::uint32) dataBytes;
    auto* writable = static_cast<char*> (header.getData());

    for (int i = 0; i < 4; ++i)
    {
        writable[4 + i] = (char) (riffSize >> (8 * i));
        writable[size - 4 + (size_t) i] = (char) (dataSize >> (8 * i));
    }

    return header;
}

/** Standard output as the direct path writes it: forward only, every piece flushed so the
    reader receives it while the ride goes on. */
class StandardOutputStream final : public juce::OutputStream
{
public:
    explicit StandardOutputStream (std::ostream& target) : out (target) {}

    bool write (const void* data, size_t bytes) override
    {
        out.write (static_cast<const char*> (data), (std::streamsize) bytes);
        out.flush();
        position += (juce::int64) bytes;
        return out.good();
    }

    void flush() override { out.flush(); }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64) override { return false; }

private:
    std::ostream& out;
    juce::int64 position = 0;
};

/** Reserves the file's blocks up to its final size before it is written, keeping its
    size: writes then fill blocks that exist, cheaper for the file system than finding
    them piece by piece. Only a saving, so a refusal (no space, no support) changes
    nothing: the writes report what fails. */
void reserveSpace (const juce::File& file, juce::int64 bytes)
{
#if JUCE_LINUX
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);

    if (descriptor >= 0)
    {
        [[maybe_unused]] const int result = ::fallocate (descriptor, FALLOC_FL_KEEP_SIZE, 0, (off_t) bytes);
        ::close (descriptor);
    }
#else
    juce::ignoreUnused (file, bytes);
#endif
}
} // namespace

RideOutputFile::OpenResult RideOutputFile::open (juce::AudioFormat& format, const juce::File& file, double sampleRate, int channelCount, int bits, juce::int64 frames, int maxFramesPerCall, juce::String& error)
{
    channels = channelCount;
    capacity = juce::jmax (pendingCapacity, maxFramesPerCall);
    encoding = canStream (format, bits) ? wavEncodingFor (bits, bits == 32) : PcmEncoding::none;

    // The direct path writes in large pieces and unbuffered, so every failure shows at
    // once in the stream's state without a flush, which would also sync the file.
    auto stream = std::make_unique<juce::FileOutputStream> (file, encoding != PcmEncoding::none ? 0 : 1 << 20);

    if (! stream->openedOk())
    {
        error = stream->getStatus().getErrorMessage();
        return OpenResult::cannotCreate;
    }

    if (encoding != PcmEncoding::none)
    {
        directFile = stream.get();
        outputFile = file;

        if (openDirect (format, std::move (stream), sampleRate, bits, frames, maxFramesPerCall, directPieceBytes) == OpenResult::ok)
            return OpenResult::ok;

        // Too long for the 32-bit sizes: the writer's path writes its 64-bit form.
        encoding = PcmEncoding::none;
        directFile = nullptr;
        stream = std::make_unique<juce::FileOutputStream> (file, 1 << 20);
    }

    writerStream = stream.get();
    std::unique_ptr<juce::OutputStream> writerOwnedStream (std::move (stream));
    writer = compat::createWriter (format, writerOwnedStream, sampleRate, channels, bits);

    if (writer == nullptr)
        return OpenResult::formatRefuses;

    floatWriter = writer->isFloatingPoint();
    pendingSamples.resize ((size_t) capacity * (size_t) channels);
    return OpenResult::ok;
}

bool RideOutputFile::canStream (juce::AudioFormat& format, int bits)
{
    return format.getFormatName() == "WAV file" && wavEncodingFor (bits, bits == 32) != PcmEncoding::none;
}

RideOutputFile::OpenResult RideOutputFile::openStream (juce::AudioFormat& format, std::ostream& out, double sampleRate, int channelCount, int bits, int maxFramesPerCall)
{
    channels = channelCount;

    if (! canStream (format, bits))
        return OpenResult::formatRefuses;

    encoding = wavEncodingFor (bits, bits == 32);
    // Smaller pieces than a file's: the next program in the pipe hears sooner.
    return openDirect (format, std::make_unique<StandardOutputStream> (out), sampleRate, bits, unknownFrames, maxFramesPerCall, streamPieceBytes);
}

RideOutputFile::OpenResult RideOutputFile::openDirect (juce::AudioFormat& format, std::unique_ptr<juce::OutputStream> stream, double sampleRate, int bits, juce::int64 frames, int maxFramesPerCall, int pieceBytes)
{
    const auto header = wavHeaderFor (format, sampleRate, channels, bits, frames);

    if (header.isEmpty())
        return OpenResult::formatRefuses;

    const int frameBytes = channels * bytesPerSample (encoding);
    capacity = juce::jmax (maxFramesPerCall, pieceBytes / frameBytes);

    if (directFile != nullptr)
    {
        const auto dataBytes = frames * frameBytes;
        reserveSpace (outputFile, (juce::int64) header.getSize() + dataBytes + (dataBytes & 1));
    }

    failed = ! stream->write (header.getData(), header.getSize());
    bytesWritten = headerBytes = (juce::int64) header.getSize();
    directStream = std::move (stream);
    pendingBytes.resize ((size_t) capacity * (size_t) channels * (size_t) bytesPerSample (encoding) + encodingSlack);
    return OpenResult::ok;
}

bool RideOutputFile::write (const juce::AudioBuffer<float>& block, int start, int numFrames)
{
    if (pendingFrames + numFrames > capacity && ! writePending())
        return false;

    if (directStream != nullptr)
    {
        std::array<const float*, 2> source {};

        for (int c = 0; c < channels; ++c)
            source[(size_t) c] = block.getReadPointer (c, start);

        const auto frameBytes = (size_t) (channels * bytesPerSample (encoding));
        encodeFrames (source.data(), channels, numFrames, encoding, pendingBytes.data() + (size_t) pendingFrames * frameBytes);
    }
    else
    {
        // The writer is given what its own float path would give it: the floats' bits
        // for a float file, else 32-bit fixed point.
        for (int c = 0; c < channels; ++c)
        {
            auto* destination = pendingSamples.data() + (size_t) c * (size_t) capacity + pendingFrames;

            if (floatWriter)
                std::memcpy (destination, block.getReadPointer (c, start), sizeof (float) * (size_t) numFrames);
            else
                toFixedPoint (destination, block.getReadPointer (c, start), numFrames);
        }
    }

    pendingFrames += numFrames;
    return true;
}

bool RideOutputFile::writePending()
{
    if (pendingFrames > 0 && ! failed)
    {
        if (directStream != nullptr)
        {
            const auto bytes = (size_t) pendingFrames * (size_t) (channels * bytesPerSample (encoding));
            failed = ! directStream->write (pendingBytes.data(), bytes);
            bytesWritten += (juce::int64) bytes;
        }
        else
        {
            std::array<const int*, 3> rows {}; // null-terminated, as the writers expect

            for (int c = 0; c < channels; ++c)
                rows[(size_t) c] = pendingSamples.data() + (size_t) c * (size_t) capacity;

            failed = ! writer->write (rows.data(), pendingFrames);
        }
    }

    pendingFrames = 0;
    return ! failed;
}

bool RideOutputFile::finish()
{
    writePending();

    if (directStream != nullptr)
    {
        // A file keeps its data chunk's length even; a stream of unknown length ends with
        // its last sample, as FFmpeg ends one, or a reader would take the pad for audio.
        if (directFile != nullptr && ! failed && ((bytesWritten - headerBytes) & 1) != 0)
        {
            failed = ! directStream->writeByte (0);
            ++bytesWritten;
        }

        directStream->flush();
        failed = failed || (directFile != nullptr && directFile->getStatus().failed());
        directStream.reset();

        // The header was written for the whole length before the samples, so the file's
        // size is what proves they all arrived.
        return ! failed && (directFile == nullptr || outputFile.getSize() == bytesWritten);
    }

    if (writer == nullptr)
        return false;

    // Some writers finish their headers only when destroyed, and the stream writes out
    // what it still holds then, unseen here: the caller reads the file back for that.
    writer->flush();
    failed = failed || writerStream->getStatus().failed();
    writer.reset();
    return ! failed;
}
