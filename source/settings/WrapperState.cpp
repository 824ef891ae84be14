#include "WrapperState.h"

#include "StateBounds.h"

#include <juce_core/juce_core.h>

#include <cstring>

namespace wrapperstate
{
namespace
{
const char trailerId[] = "JUCEPrivateData";
constexpr size_t trailerIdLength = sizeof (trailerId) - 1;
constexpr size_t sizeFieldLength = 8;

// The framework's tags for a value's type in its binary form (var::writeToStream).
enum ValueMarker : juce::uint8
{
    intMarker = 1,
    boolTrueMarker = 2,
    boolFalseMarker = 3,
    doubleMarker = 4,
    stringMarker = 5,
    int64Marker = 6,
    arrayMarker = 7,
    binaryMarker = 8
};

/** Walks a parameter tree in the framework's binary form (ValueTree::writeToStream) as
    its reader would, refusing what that reader would trust too far. Every count must be
    no larger than the bytes left, so the walk and the reader's allocations stay within
    the size of the data. */
class BinaryTreeCheck
{
public:
    BinaryTreeCheck (const juce::uint8* data, size_t size) : at (data), end (data + size) {}

    bool tree (int depth)
    {
        int properties = 0, children = 0;

        if (depth > statebounds::maxNestingDepth || ! text() || ! count (properties))
            return false;

        for (int i = 0; i < properties; ++i)
            if (! text() || ! value (depth))
                return false;

        if (! count (children))
            return false;

        for (int i = 0; i < children; ++i)
            if (! tree (depth + 1))
                return false;

        return true;
    }

private:
    size_t left() const { return (size_t) (end - at); }

    bool skip (size_t bytes)
    {
        if (bytes > left())
            return false;

        at += bytes;
        return true;
    }

    /** A zero-terminated UTF-8 string. */
    bool text()
    {
        const auto* zero = static_cast<const juce::uint8*> (std::memchr (at, 0, left()));
        return zero != nullptr && skip ((size_t) (zero - at) + 1);
    }

    /** The framework's compressed int (a byte of length and sign, up to four bytes of
        value), non-negative and no larger than the bytes left after it. */
    bool count (int& result)
    {
        if (left() < 1)
            return false;

        const auto lengthByte = *at++;
        const auto length = (size_t) (lengthByte & 0x7f);

        if (length > 4 || (lengthByte & 0x80) != 0 || length > left())
            return false;

        juce::uint32 number = 0;

        for (size_t i = 0; i < length; ++i)
            number |= (juce::uint32) at[i] << (8 * i);

        at += length;
        result = (int) number;
        return number <= left();
    }

    bool value (int depth)
    {
        int bytes = 0;

        if (! count (bytes))
            return false;

        if (bytes == 0)
            return true;

        const auto marker = *at++;
        const auto payload = (size_t) bytes - 1;

        switch (marker)
        {
            case intMarker: return skip (4);
            case int64Marker: return skip (8);
            case doubleMarker: return skip (8);
            case boolTrueMarker:
            case boolFalseMarker: return true;
            case arrayMarker: return array (depth + 1);
            default: return skip (payload);
        }
    }

    bool array (int depth)
    {
        int elements = 0;

        if (depth > statebounds::maxNestingDepth || ! count (elements))
            return false;

        for (int i = 0; i < elements; ++i)
            if (! value (depth))
                return false;

        return true;
    }

    const juce::uint8* at;
    const juce::uint8* end;
};
} // namespace

bool isSafeForTheWrapper (const void* data, size_t size)
{
    if (data == nullptr || size > statebounds::maxStateBytes)
        return false;

    const auto* bytes = static_cast<const juce::uint8*> (data);

    if (size < trailerIdLength + sizeFieldLength || std::memcmp (bytes + size - trailerIdLength, trailerId, trailerIdLength) != 0)
        return true;

    // The wrapper reads the size even when the leading zero bytes are missing.
    const auto sizeAt = size - trailerIdLength - sizeFieldLength;
    const auto treeSize = (juce::uint64) juce::ByteOrder::littleEndianInt64 (bytes + sizeAt);

    if (sizeAt < sizeFieldLength || treeSize > sizeAt - sizeFieldLength)
        return false;

    if (treeSize == 0)
        return true;

    BinaryTreeCheck check (bytes + sizeAt - treeSize, (size_t) treeSize);
    return check.tree (0);
}
} // namespace wrapperstate
