// The ridden file's samples on their way in and out: the direct WAV decode and encode
// must give exactly what the framework's reader and writer give, byte for byte.

#include <editor/JuceCompat.h>

#include "RenderTestSupport.h"

#include <io/PcmCodec.h>
#include <io/RideOutputFile.h>
#include <ride/RideRenderer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#if JUCE_LINUX
 #include <sys/mman.h>
 #include <unistd.h>
#endif

namespace
{
using rendertest::TempFolder;

/** Samples that test the conversion's edges: full scale and past it, the values next to
    it, rounding ties of 32-bit fixed point, tiny and non-finite values, then noise. */
juce::AudioBuffer<float> awkwardSamples (int channels, int length)
{
    const float edges[] = { 0.0f, -0.0f, 1.0f, -1.0f, 1.5f, -1.5f, std::nextafter (1.0f, 0.0f), std::nextafter (-1.0f, 0.0f), 0.5f / 2147483647.0f, 1.5f / 2147483647.0f, -2.5f / 2147483647.0f, 1.0f / 8388608.0f, 1.0e-30f, -1.0e-40f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 0.25f, -0.75f, 32767.5f / 32768.0f };
    juce::AudioBuffer<float> audio (channels, length);
    juce::Random random (17);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, i < (int) std::size (edges) ? edges[(size_t) (i + c) % std::size (edges)] : random.nextFloat() * 2.2f - 1.1f);

    return audio;
}

juce::MemoryBlock writtenByTheWriter (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    {
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
        const auto writer = compat::createWriter (format, stream, rate, audio.getNumChannels(), bits);
        EXPECT_NE (writer, nullptr);

        if (writer != nullptr)
        {
            EXPECT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
        }
    }

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

bool writeWithRideOutput (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits, int blockSize)
{
    RideOutputFile output;
    juce::String error;

    if (output.open (format, file, rate, audio.getNumChannels(), bits, audio.getNumSamples(), blockSize, error) != RideOutputFile::OpenResult::ok)
        return false;

    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
        if (! output.write (audio, start, juce::jmin (blockSize, audio.getNumSamples() - start)))
            return false;

    return output.writePending() && output.finish();
}

bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}
} // namespace

// Written through RideOutputFile (direct for WAV, through the writer for the others) the
// file is the writer's own; read back from the map it gives the stream reader's samples.
TEST (RenderCodec, FilesAreTheFrameworksOwn)
{
    struct Case
    {
        const char* extension;
        int channels;
        int bits;
        int length;
        int blockSize;
    };

    const Case cases[] = {
        { ".wav", 2, 24, 70001, 512 }, // more than one pending piece
        { ".wav", 1, 24, 4097, 300 },  // odd data size: the pad byte
        { ".wav", 1, 24, 1, 512 },
        { ".wav", 2, 16, 9000, 512 },
        { ".wav", 1, 16, 40000, 4096 },
        { ".wav", 2, 32, 5000, 512 },
        { ".wav", 1, 32, 333, 64 },
        { ".aiff", 2, 24, 9001, 512 },
        { ".aiff", 1, 16, 5000, 512 },
        { ".flac", 2, 16, 9000, 512 },
        { ".flac", 1, 24, 7001, 300 },
    };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    TempFolder folder;

    for (const auto& c : cases)
    {
        const auto name = juce::String (c.channels) + "ch-" + juce::String (c.bits) + "bit-" + juce::String (c.length) + c.extension;
        SCOPED_TRACE (name);
        auto* format = formats.findFormatForFileExtension (c.extension);
        ASSERT_NE (format, nullptr);

        const auto audio = awkwardSamples (c.channels, c.length);
        const auto expected = writtenByTheWriter (*format, folder["writer-" + name], audio, 48000.0, c.bits);
        ASSERT_TRUE (writeWithRideOutput (*format, folder["ride-" + name], audio, 48000.0, c.bits, c.blockSize));

        juce::MemoryBlock written;
        folder["ride-" + name].loadFileAsData (written);
        EXPECT_TRUE (written == expected) << written.getSize() << " bytes against " << expected.getSize();

        // Reading: the stream reader's samples, and the same from the memory map.
        juce::String error;
        auto stream = openRideInput (formats, folder["writer-" + name], error);
        ASSERT_NE (stream, nullptr) << error;
        juce::AudioBuffer<float> fromStream (c.channels, c.length);
        ASSERT_TRUE (stream->read (&fromStream, 0, c.length, 0, true, true));

        auto mapped = mapRideInput (formats, folder["writer-" + name], *stream);
        const bool directFormat = juce::String (c.extension) == ".wav";
        ASSERT_EQ (mapped != nullptr, juce::String (c.extension) != ".flac");

        if (mapped == nullptr)
            continue;

        juce::AudioBuffer<float> fromMap (c.channels, c.length);
        ASSERT_TRUE (mapped->read (fromMap.getArrayOfWritePointers(), c.channels, 0, c.length));
        EXPECT_TRUE (sameBits (fromMap, fromStream));

        const auto frames = mappedWavFrames (*mapped);
        ASSERT_EQ (frames.encoding != PcmEncoding::none, directFormat);

        if (directFormat)
        {
            // In pieces, as the ride reads it; the last piece ends at the file's end.
            juce::AudioBuffer<float> decoded (c.channels, c.length);

            for (int start = 0; start < c.length; start += c.blockSize)
            {
                float* destination[2] = { decoded.getWritePointer (0, start), decoded.getWritePointer (c.channels - 1, start) };
                decodeFrames (frames, start, juce::jmin (c.blockSize, c.length - start), destination);
            }

            EXPECT_TRUE (sameBits (decoded, fromStream));
        }
    }
}

// A file that claims more samples than it holds is not mapped: the stream reader, which
// zero-fills what is missing, serves it as before.
TEST (RenderCodec, ShortDataIsNotMapped)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    TempFolder folder;
    writtenByTheWriter (*formats.findFormatForFileExtension (".wav"), folder["whole.wav"], awkwardSamples (2, 20000), 48000.0, 24);

    juce::MemoryBlock bytes;
    folder["whole.wav"].loadFileAsData (bytes);
    folder["cut.wav"].replaceWithData (bytes.getData(), bytes.getSize() - 3000);

    juce::String error;
    auto stream = openRideInput (formats, folder["cut.wav"], error);
    ASSERT_NE (stream, nullptr) << error;
    auto mapped = mapRideInput (formats, folder["cut.wav"], *stream);

    if (mapped != nullptr)
    {
        // Mapped only if the reader itself counts the frames that are there.
        juce::AudioBuffer<float> fromStream (2, (int) stream->lengthInSamples), fromMap (2, (int) stream->lengthInSamples);
        ASSERT_TRUE (stream->read (&fromStream, 0, fromStream.getNumSamples(), 0, true, true));
        ASSERT_TRUE (mapped->read (fromMap.getArrayOfWritePointers(), 2, 0, fromMap.getNumSamples()));
        EXPECT_TRUE (sameBits (fromStream, fromMap));
    }
}

// A beat whose length, as read or as resampled to the ride's rate, is more than a buffer
// holds (possible within four hours at the highest rates) is refused with an error, not
// cut to a 32-bit length. The headers claim lengths the files do not hold, which the
// reader takes as they are.
TEST (RenderCodec, ABeatLongerThanABufferHoldsIsRefused)
{
    struct Case
    {
        const char* name;
        int fileRate;
        double rideRate;
        juce::uint32 claimedBytes;
    };

    const Case cases[] = {
        { "an hour at 768 kHz", 768000, 768000.0, 2800000000u },
        { "an hour at 8 kHz ridden at 768 kHz", 8000, 768000.0, 30000000u },
    };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    TempFolder folder;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryOutputStream wav;
        wav.write ("RIFF", 4);
        wav.writeInt ((int) (36u + c.claimedBytes));
        wav.write ("WAVEfmt ", 8);
        wav.writeInt (16);
        wav.writeShort (1); // integer PCM
        wav.writeShort (1); // mono
        wav.writeInt (c.fileRate);
        wav.writeInt (c.fileRate); // bytes per second at 8 bits
        wav.writeShort (1);
        wav.writeShort (8);
        wav.write ("data", 4);
        wav.writeInt ((int) c.claimedBytes);

        for (int i = 0; i < 64; ++i)
            wav.writeByte ((char) 0x80);

        const auto file = folder["long beat.wav"];
        ASSERT_TRUE (file.replaceWithData (wav.getData(), wav.getDataSize()));

        juce::AudioBuffer<float> beat;
        juce::String error;
        EXPECT_FALSE (loadBeat (formats, file, c.rideRate, beat, error));
        EXPECT_TRUE (error.contains ("more than a beat can hold")) << error;
        EXPECT_EQ (beat.getNumSamples(), 0);
    }
}

// A disk that takes nothing: the direct path must not report a finished file. (What a
// writer still holds when it is destroyed is checked by reading the file back.)
TEST (RenderCodec, AFullDiskIsAFailure)
{
    const juce::File full ("/dev/full");

    if (! full.exists())
        GTEST_SKIP() << "no /dev/full here";

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (int length : { 10, 100000 })
    {
        SCOPED_TRACE (length);
        EXPECT_FALSE (writeWithRideOutput (*formats.findFormatForFileExtension (".wav"), full, awkwardSamples (2, length), 48000.0, 24, 512));
    }
}

namespace
{
const char* nameOf (PcmKernel kernel)
{
    switch (kernel)
    {
        case PcmKernel::portable: return "portable";
        case PcmKernel::sse2: return "sse2";
        case PcmKernel::avx2: return "avx2";
    }

    return "?";
}

/** The vector kernels that run here, each to be checked against the portable one. */
std::vector<PcmKernel> vectorKernels()
{
    std::vector<PcmKernel> kernels;

    for (auto kernel : { PcmKernel::sse2, PcmKernel::avx2 })
        if (pcmKernelRuns (kernel))
            kernels.push_back (kernel);

    return kernels;
}

/** Bytes that end where readable memory ends: the page after them is inaccessible, so a
    read past the last byte faults (where the system allows it; elsewhere a plain copy). */
class GuardedBytes
{
public:
    explicit GuardedBytes (const std::vector<unsigned char>& bytes)
    {
#if JUCE_LINUX
        const auto page = (size_t)::sysconf (_SC_PAGESIZE);
        mappedSize = (bytes.size() + page - 1) / page * page + page;
        void* mapped = ::mmap (nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

        if (mapped != MAP_FAILED)
        {
            region = static_cast<unsigned char*> (mapped);
            ::mprotect (region + mappedSize - page, page, PROT_NONE);
            start = region + mappedSize - page - bytes.size();

            if (! bytes.empty()) // an empty vector's data() may be null, which memcpy must not get
                std::memcpy (start, bytes.data(), bytes.size());

            return;
        }
#endif
        copy = bytes;
        start = copy.data();
    }

    ~GuardedBytes()
    {
#if JUCE_LINUX
        if (region != nullptr)
            ::munmap (region, mappedSize);
#endif
    }

    const char* data() const { return reinterpret_cast<const char*> (start); }

private:
    unsigned char* region = nullptr;
    size_t mappedSize = 0;
    unsigned char* start = nullptr;
    std::vector<unsigned char> copy;

    JUCE_DECLARE_NON_COPYABLE (GuardedBytes)
};

// Lengths around every vector width and the frames the vector loops leave over.
const int kernelLengths[] = { 0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 15, 16, 17, 18, 23, 24, 25, 31, 33, 64, 257, 1000 };
} // namespace

// The conversions the ride uses by default must be the portable code's, exactly: the
// vector kernels are only a faster way to the same bytes and floats.
TEST (RenderCodec, EveryKernelEncodesAsThePortableCode)
{
    constexpr unsigned char untouched = 0xa5;

    for (auto kernel : vectorKernels())
    {
        for (auto encoding : { PcmEncoding::int16, PcmEncoding::int24, PcmEncoding::float32 })
        {
            for (int channels : { 1, 2 })
            {
                for (int length : kernelLengths)
                {
                    SCOPED_TRACE (juce::String (nameOf (kernel)) + " " + juce::String (bytesPerSample (encoding) * 8) + "-bit " + juce::String (channels) + " ch, " + juce::String (length) + " frames");

                    // The awkward values at every position a vector lane can take.
                    const auto audio = awkwardSamples (channels, length + 3);
                    const float* source[2] = { audio.getReadPointer (0, 3), audio.getReadPointer (channels - 1, 3) };
                    const size_t bytes = (size_t) (length * channels * bytesPerSample (encoding));
                    std::vector<unsigned char> expected (bytes + encodingSlack + 16, untouched), actual (expected);

                    encodeFrames (source, channels, length, encoding, reinterpret_cast<char*> (expected.data()), PcmKernel::portable);
                    encodeFrames (source, channels, length, encoding, reinterpret_cast<char*> (actual.data()), kernel);

                    EXPECT_EQ (std::memcmp (expected.data(), actual.data(), bytes), 0);

                    // Nothing past the slack is written.
                    for (size_t i = bytes + encodingSlack; i < actual.size(); ++i)
                        ASSERT_EQ (actual[i], untouched) << "byte " << i;
                }
            }
        }
    }
}

TEST (RenderCodec, EveryKernelGivesThePortableFixedPoint)
{
    for (auto kernel : vectorKernels())
    {
        for (int length : kernelLengths)
        {
            SCOPED_TRACE (juce::String (nameOf (kernel)) + ", " + juce::String (length) + " samples");

            for (int offset = 0; offset < 8; ++offset)
            {
                const auto audio = awkwardSamples (1, length + offset);
                std::vector<int> expected ((size_t) length + 1, 12345), actual (expected);
                toFixedPoint (expected.data(), audio.getReadPointer (0, offset), length, PcmKernel::portable);
                toFixedPoint (actual.data(), audio.getReadPointer (0, offset), length, kernel);
                EXPECT_EQ (expected, actual) << "from offset " << offset;
            }
        }
    }
}

// Decoding reads the frames asked for and no byte past the data, which ends right before
// an inaccessible page as a mapped file's last frame can.
TEST (RenderCodec, EveryKernelDecodesAsThePortableCode)
{
    juce::Random random (5);

    for (auto kernel : vectorKernels())
    {
        for (auto encoding : { PcmEncoding::int16, PcmEncoding::int24, PcmEncoding::float32 })
        {
            for (int channels : { 1, 2 })
            {
                for (int length : kernelLengths)
                {
                    SCOPED_TRACE (juce::String (nameOf (kernel)) + " " + juce::String (bytesPerSample (encoding) * 8) + "-bit " + juce::String (channels) + " ch, " + juce::String (length) + " frames");

                    // Random bytes, the extreme samples first: full scale both ways, -1,
                    // the smallest steps.
                    const int size = bytesPerSample (encoding);
                    std::vector<unsigned char> data ((size_t) (length * channels * size));

                    for (auto& byte : data)
                        byte = (unsigned char) random.nextInt (256);

                    const std::uint32_t extremes[] = { 0x7fffffffu, 0x80000000u, 0xffffffffu, 0x00000001u, 0x01000000u, 0u };

                    for (size_t e = 0; e < std::size (extremes) && (e + 1) * (size_t) size <= data.size(); ++e)
                        for (int b = 0; b < size; ++b)
                            data[e * (size_t) size + (size_t) b] = (unsigned char) (extremes[e] >> (8 * (4 - size + b)));

                    const GuardedBytes guarded (data);
                    PcmFrames frames;
                    frames.data = guarded.data();
                    frames.encoding = encoding;
                    frames.channels = channels;

                    for (int first : { 0, 1, 5 })
                    {
                        if (first > length)
                            continue;

                        const int count = length - first;
                        juce::AudioBuffer<float> expected (channels, count + 1), actual (channels, count + 1);
                        expected.clear();
                        actual.clear();
                        float* expectedRows[2] = { expected.getWritePointer (0), expected.getWritePointer (channels - 1) };
                        float* actualRows[2] = { actual.getWritePointer (0), actual.getWritePointer (channels - 1) };

                        decodeFrames (frames, first, count, expectedRows, PcmKernel::portable);
                        decodeFrames (frames, first, count, actualRows, kernel);
                        EXPECT_TRUE (sameBits (expected, actual)) << "from frame " << first;
                    }
                }
            }
        }
    }
}

// The default is the widest kernel this processor runs; the portable one runs anywhere.
TEST (RenderCodec, TheDefaultKernelIsTheWidestThatRuns)
{
    EXPECT_TRUE (pcmKernelRuns (PcmKernel::portable));
    EXPECT_TRUE (pcmKernelRuns (fastestPcmKernel()));

    for (auto kernel : { PcmKernel::portable, PcmKernel::sse2, PcmKernel::avx2 })
    {
        if ((int) kernel > (int) fastestPcmKernel())
        {
            EXPECT_FALSE (pcmKernelRuns (kernel)) << nameOf (kernel);
        }
    }
}

// Read from the file in pieces, the frames are the map's, wherever the blocks fall
// against the pieces, and also when a block is asked for again.
TEST (RenderCodec, FileInputReadsWhatTheMapHolds)
{
    struct Case
    {
        int channels;
        int bits;
        int length;
        int blockSize;
    };

    const Case cases[] = {
        { 2, 24, 100003, 512 }, // several pieces, an odd end
        { 1, 24, 90001, 777 },
        { 2, 16, 70000, 4096 },
        { 1, 32, 70001, 333 },
        { 2, 24, 5, 512 }, // shorter than a block
    };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    TempFolder folder;

    for (const auto& c : cases)
    {
        const auto name = juce::String (c.channels) + "ch-" + juce::String (c.bits) + "bit-" + juce::String (c.length) + ".wav";
        SCOPED_TRACE (name);
        const auto audio = awkwardSamples (c.channels, c.length);
        writtenByTheWriter (*formats.findFormatForFileExtension (".wav"), folder[name], audio, 48000.0, c.bits);

        juce::String error;
        auto stream = openRideInput (formats, folder[name], error);
        ASSERT_NE (stream, nullptr) << error;
        auto mapped = mapRideInput (formats, folder[name], *stream);
        ASSERT_NE (mapped, nullptr);
        const auto frames = mappedWavFrames (*mapped);
        ASSERT_NE (frames.encoding, PcmEncoding::none);

        PcmFileInput input;
        ASSERT_TRUE (input.open (frames));

        juce::AudioBuffer<float> fromMap (c.channels, c.length), fromFile (c.channels, c.length);
        fromFile.clear();
        float* mapRows[2] = { fromMap.getWritePointer (0), fromMap.getWritePointer (c.channels - 1) };
        decodeFrames (frames, 0, c.length, mapRows);

        for (int start = 0; start < c.length; start += c.blockSize)
        {
            float* rows[2] = { fromFile.getWritePointer (0, start), fromFile.getWritePointer (c.channels - 1, start) };
            ASSERT_TRUE (input.read (start, juce::jmin (c.blockSize, c.length - start), rows)) << "at frame " << start;
        }

        EXPECT_TRUE (sameBits (fromMap, fromFile));

        // Back to the start: a piece is read again.
        juce::AudioBuffer<float> again (c.channels, 1);
        float* againRows[2] = { again.getWritePointer (0), again.getWritePointer (c.channels - 1) };
        ASSERT_TRUE (input.read (0, 1, againRows));

        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (std::memcmp (again.getReadPointer (ch), fromMap.getReadPointer (ch), sizeof (float)), 0);
    }
}

// A file cut short after it was opened: the frames still there are read, the ones gone
// are a failed read rather than a fault.
TEST (RenderCodec, FileInputFailsWhereAShortenedFileEnds)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    TempFolder folder;
    const int length = 200000;
    writtenByTheWriter (*formats.findFormatForFileExtension (".wav"), folder["cut.wav"], awkwardSamples (2, length), 48000.0, 24);

    juce::String error;
    auto stream = openRideInput (formats, folder["cut.wav"], error);
    ASSERT_NE (stream, nullptr) << error;
    auto mapped = mapRideInput (formats, folder["cut.wav"], *stream);
    ASSERT_NE (mapped, nullptr);
    const auto frames = mappedWavFrames (*mapped);

    PcmFileInput input;
    ASSERT_TRUE (input.open (frames));

    // Cut inside the data, 1000 frames from its start.
    const auto kept = frames.fileOffset + 1000 * 6;
    {
        juce::FileOutputStream out (folder["cut.wav"]);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition (kept));
        ASSERT_TRUE (out.truncate().wasOk());
    }

    juce::AudioBuffer<float> block (2, 512);
    float* rows[2] = { block.getWritePointer (0), block.getWritePointer (1) };
    EXPECT_TRUE (input.read (0, 512, rows));
    EXPECT_FALSE (input.read (512, 512, rows)); // reaches past the cut
    EXPECT_FALSE (input.read (length - 512, 512, rows));
}
