// The length a WAV or AIFF header states, read from its first bytes: the frames of
// uncompressed samples it claims, or none where it claims none a reader could hold it to.

#include "RenderTestSupport.h"

#include <io/StatedLength.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
void put (std::string& bytes, uint64_t value, int count, bool bigEndian = false)
{
    for (int i = 0; i < count; ++i)
        bytes.push_back ((char) (value >> (8 * (bigEndian ? count - 1 - i : i))));
}

/** A WAV header: a fmt chunk of this tag (and sub format, for extensible), then a data
    chunk claiming dataBytes; a ds64 chunk with ds64Bytes for RF64. */
std::string wavHeader (const char* riff, uint16_t tag, uint16_t subFormat, uint32_t dataBytes, uint64_t ds64Bytes = 0)
{
    std::string bytes (riff);
    put (bytes, 0xffffffff, 4);
    bytes += "WAVE";

    if (ds64Bytes != 0)
    {
        bytes += "ds64";
        put (bytes, 28, 4);
        put (bytes, 0, 8);
        put (bytes, ds64Bytes, 8);
        put (bytes, 0, 8);
        put (bytes, 0, 4);
    }

    const bool extensible = tag == 0xfffe;
    bytes += "fmt ";
    put (bytes, extensible ? 40 : 16, 4);
    put (bytes, tag, 2);
    put (bytes, 2, 2);      // stereo
    put (bytes, 48000, 4);  // rate
    put (bytes, 288000, 4); // bytes per second
    put (bytes, 6, 2);      // block: two 24-bit samples
    put (bytes, 24, 2);

    if (extensible)
    {
        put (bytes, 22, 2);
        put (bytes, 20, 2); // valid bits
        put (bytes, 3, 4);  // channel mask
        put (bytes, subFormat, 2);
        bytes.append (std::string ("\0\0\0\0\x10\0\x80\0\0\xaa\0\x38\x9b\x71", 14)); // the rest of the sub format's GUID
    }

    bytes += "data";
    put (bytes, dataBytes, 4);
    return bytes;
}

std::string aiffHeader (const char* form, const char* compression, uint32_t frames)
{
    std::string bytes ("FORM");
    put (bytes, 0, 4, true);
    bytes += form;
    bytes += "COMM";
    const bool aifc = std::string (form) == "AIFC";
    put (bytes, aifc ? 24 : 18, 4, true);
    put (bytes, 2, 2, true);
    put (bytes, frames, 4, true);
    put (bytes, 16, 2, true);
    bytes.append (10, '\0'); // the rate, an 80-bit float

    if (aifc)
    {
        bytes += compression;
        bytes.append (2, '\0');
    }

    bytes += "SSND";
    put (bytes, 0, 4, true);
    return bytes;
}
} // namespace

TEST (StatedLength, CountsTheFramesOfUncompressedHeaders)
{
    struct Case
    {
        const char* name;
        std::string header;
        int64_t frames;
    };

    const Case cases[] = {
        { "PCM", wavHeader ("RIFF", 1, 0, 6000), 1000 },
        { "float", wavHeader ("RIFF", 3, 0, 6000), 1000 },
        { "extensible PCM, 20 valid bits", wavHeader ("RIFF", 0xfffe, 1, 6000), 1000 },
        { "RF64 with its size in ds64", wavHeader ("RF64", 1, 0, 0xffffffff, 6000000000ull), 1000000000 },
        { "streamed, sizes unknown", wavHeader ("RIFF", 1, 0, 0xffffffff), -1 },
        { "no size", wavHeader ("RIFF", 1, 0, 0), -1 },
        { "compressed (MP3 in WAV)", wavHeader ("RIFF", 0x55, 0, 6000), -1 },
        { "extensible of compressed samples", wavHeader ("RIFF", 0xfffe, 0x55, 6000), -1 },
        { "AIFF", aiffHeader ("AIFF", "", 4410), 4410 },
        { "AIFF-C, little-endian PCM", aiffHeader ("AIFC", "sowt", 4410), 4410 },
        { "AIFF-C, IMA ADPCM", aiffHeader ("AIFC", "ima4", 4410), -1 },
        { "not a header", std::string ("OggS") + std::string (40, '\0'), -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (framesTheHeaderStates (reinterpret_cast<const uint8_t*> (c.header.data()), c.header.size()), c.frames);
    }
}

// A header cut anywhere before the fields that state its length states nothing, and is
// never read past its end. (An AIFF-C header's COMM chunk ends with the compression's
// name, 2 bytes here, and an SSND chunk header follows.)
TEST (StatedLength, AHeaderCutShortStatesNothing)
{
    const std::pair<std::string, size_t> headers[] = {
        { wavHeader ("RIFF", 0xfffe, 1, 6000), 0 },
        { wavHeader ("RF64", 1, 0, 0xffffffff, 6000), 0 },
        { aiffHeader ("AIFC", "NONE", 10), 10 },
    };

    for (const auto& [header, after] : headers)
        for (size_t size = 0; size + after < header.size(); ++size)
        {
            SCOPED_TRACE (size);
            const std::vector<uint8_t> cut (header.begin(), header.begin() + (std::ptrdiff_t) size);
            EXPECT_EQ (framesTheHeaderStates (cut.data(), cut.size()), -1);
        }
}

// A 24-bit WAV whose extensible header says 20 of its bits are valid is read as the
// 24-bit frames its data holds: the output lasts as long as the input, and is as large.
TEST (StatedLength, TwentyValidBitsAreReadAsTheirContainers)
{
    rendertest::TempFolder folder;
    constexpr uint32_t frames = 48000;
    auto bytes = wavHeader ("RIFF", 0xfffe, 1, frames * 6);

    for (uint32_t i = 0; i < frames * 2; ++i)
        put (bytes, (uint32_t) ((i * 2654435761u) >> 8) & 0xfffff0u, 3); // 20 bits of noise, the low 4 clear

    const auto input = folder["twenty.wav"];
    ASSERT_TRUE (input.replaceWithData (bytes.data(), bytes.size()));
    const auto result = rendertest::run ({ input.getFullPathName(), "-o", folder["out.wav"].getFullPathName(), "--json" });
    ASSERT_EQ (result.status, 0) << result.err;
    EXPECT_NE (result.out.find ("\"seconds\": 1"), std::string::npos) << result.out;
    EXPECT_LT (folder["out.wav"].getSize(), input.getSize() + 4096);
    EXPECT_GT (folder["out.wav"].getSize(), input.getSize() - 4096);
}
