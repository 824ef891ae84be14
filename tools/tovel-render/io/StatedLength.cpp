#include "StatedLength.h"

#include <cstring>

namespace
{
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

int64_t wavFrames (const uint8_t* bytes, size_t size, bool sixtyFour) noexcept
{
    uint64_t blockAlign = 0, dataBytes64 = 0;

    for (size_t at = 12; at + 8 <= size;)
    {
        const auto* chunk = bytes + at;
        const auto length = little (chunk + 4, 4);

        if (std::memcmp (chunk, "ds64", 4) == 0 && length >= 24 && at + 8 + 16 <= size)
            dataBytes64 = little (chunk + 16, 8);
        else if (std::memcmp (chunk, "fmt ", 4) == 0 && length >= 16 && at + 8 + 16 <= size)
            blockAlign = little (chunk + 8 + 12, 2);
        else if (std::memcmp (chunk, "data", 4) == 0)
        {
            const auto dataBytes = sixtyFour && length == 0xffffffffu ? dataBytes64 : length;

            if (blockAlign == 0 || dataBytes == 0 || (! sixtyFour && dataBytes == 0xffffffffu))
                return -1;

            return (int64_t) (dataBytes / blockAlign);
        }

        at += 8 + (size_t) length + (length & 1);
    }

    return -1;
}

int64_t aiffFrames (const uint8_t* bytes, size_t size) noexcept
{
    for (size_t at = 12; at + 8 <= size;)
    {
        const auto* chunk = bytes + at;
        const auto length = big (chunk + 4, 4);

        if (std::memcmp (chunk, "COMM", 4) == 0)
            return length >= 18 && at + 8 + 6 <= size ? (int64_t) big (chunk + 10, 4) : -1;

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
        return aiffFrames (bytes, size);

    return -1;
}
