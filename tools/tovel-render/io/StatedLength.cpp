/*
 * Reads a frame count from the first bytes of a WAV or AIFF file. framesTheHeaderStates picks the
 * walker by the identifiers, and the walker steps from chunk to chunk, starting at byte 12. WAV
 * needs a division of the data size by the frame size, so its fmt chunk has to come before data;
 * AIFF states the count itself in COMM.
 */
#include "StatedLength.h"

#include <cstring>
#include <initializer_list>

namespace
{
// The caller makes sure that count bytes are there. The bytes 44 AC 00 00 give 0xAC44, which is
// 44100.
uint64_t little (const uint8_t* p, int count) noexcept
{
    uint64_t value = 0;

    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | p[i];

    return value;
}

uint64_t big (const uint8_t* p, int count) noexcept
{
    uint64_t value = 0;

    for (int i = 0; i < count; ++i)
        value = (value << 8) | p[i];

    return value;
}

/** True for a fmt chunk of PCM, float, A-law or mu-law samples, directly or as the sub
    format of WAVE_FORMAT_EXTENSIBLE. */
bool holdsFrames (const uint8_t* fmt, size_t length, size_t available) noexcept
{
    constexpr uint64_t pcm = 1, ieeeFloat = 3, aLaw = 6, muLaw = 7, extensible = 0xfffe;
    auto tag = little (fmt, 2);

    if (tag == extensible)
    {
        // The sub format starts at byte 24 and its first two bytes hold the tag, so both the
        // stated length and the bytes at hand must reach 26.
        if (length < 26 || available < 26)
            return false;

        tag = little (fmt + 24, 2);
    }

    return tag == pcm || tag == ieeeFloat || tag == aLaw || tag == muLaw;
}

int64_t wavFrames (const uint8_t* bytes, size_t size, bool sixtyFour) noexcept
{
    uint64_t blockAlign = 0, dataBytes64 = 0;

    for (size_t at = 12; at + 8 <= size;)
    {
        const auto* chunk = bytes + at;
        const auto length = little (chunk + 4, 4);

        // The 64-bit data size follows the 64-bit RIFF size, so the first 16 bytes of the body are
        // enough.
        if (std::memcmp (chunk, "ds64", 4) == 0 && length >= 24 && at + 8 + 16 <= size)
            dataBytes64 = little (chunk + 16, 8);
        else if (std::memcmp (chunk, "fmt ", 4) == 0 && length >= 16 && at + 8 + 16 <= size)
        {
            // Only uncompressed samples come in blocks of one frame each.
            if (! holdsFrames (chunk + 8, (size_t) length, size - (at + 8)))
                return -1;

            blockAlign = little (chunk + 8 + 12, 2);
        }
        else if (std::memcmp (chunk, "data", 4) == 0)
        {
            const auto dataBytes = sixtyFour && length == 0xffffffffu ? dataBytes64 : length;

            // A blockAlign of 0 also means that no fmt chunk came before data, and it must not
            // reach the division.
            if (blockAlign == 0 || dataBytes == 0 || (! sixtyFour && dataBytes == 0xffffffffu))
                return -1;

            // 176400 bytes of 16-bit stereo, at 4 bytes a frame, make 44100 frames; an incomplete
            // last frame is dropped.
            return (int64_t) (dataBytes / blockAlign);
        }

        // Chunks are padded to an even length: one of 5 bytes takes 8 + 5 + 1 = 14.
        at += 8 + (size_t) length + (length & 1);
    }

    return -1;
}

int64_t aiffFrames (const uint8_t* bytes, size_t size, bool compressed) noexcept
{
    for (size_t at = 12; at + 8 <= size;)
    {
        const auto* chunk = bytes + at;
        const auto length = big (chunk + 4, 4);

        if (std::memcmp (chunk, "COMM", 4) == 0)
        {
            // The count ends 6 bytes into the body, after two bytes of channels, so the rest of
            // the chunk may lie beyond the bytes given.
            if (length < 18 || at + 8 + 6 > size)
                return -1;

            // An AIFF-C file's frames are counted as such only when they are not compressed.
            if (compressed)
            {
                if (length < 22 || at + 8 + 22 > size)
                    return -1;

                const auto* type = chunk + 8 + 18;
                bool plain = false;

                for (const char* uncompressed : { "NONE", "sowt", "fl32", "FL32", "fl64", "FL64" })
                    plain = plain || std::memcmp (type, uncompressed, 4) == 0;

                if (! plain)
                    return -1;
            }

            return (int64_t) big (chunk + 10, 4);
        }

        at += 8 + (size_t) length + (length & 1);
    }

    return -1;
}
} // namespace

int64_t framesTheHeaderStates (const uint8_t* bytes, size_t size) noexcept
{
    if (bytes == nullptr || size < 12)
        return -1;

    const bool riff = std::memcmp (bytes, "RIFF", 4) == 0;
    const bool sixtyFour = std::memcmp (bytes, "RF64", 4) == 0 || std::memcmp (bytes, "BW64", 4) == 0;

    if ((riff || sixtyFour) && std::memcmp (bytes + 8, "WAVE", 4) == 0)
        return wavFrames (bytes, size, sixtyFour);

    if (std::memcmp (bytes, "FORM", 4) == 0 && (std::memcmp (bytes + 8, "AIFF", 4) == 0 || std::memcmp (bytes + 8, "AIFC", 4) == 0))
        return aiffFrames (bytes, size, std::memcmp (bytes + 8, "AIFC", 4) == 0);

    return -1;
}
