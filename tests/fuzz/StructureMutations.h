#pragma once

// Mutations that libFuzzer's byte-level ones rarely reach: the fields a reader trusts for
// a size or a count (base64 size prefixes, the state block's length, the VST3 wrapper's
// trailer size) set to values around and far beyond what the data holds, elements nested
// deep, and attributes repeated on one element. The state fuzz targets apply one of
// these to some of their inputs (LLVMFuzzerCustomMutator); they are plain functions of
// the bytes and a random generator, so a test can check what they make.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace structuremutations
{
using Bytes = std::string;

enum class Kind
{
    base64Size,
    blockLength,
    trailerSize,
    nesting,
    attributes,
    count
};

inline std::string interestingNumber (std::mt19937& random)
{
    static const char* const numbers[] = { "-5", "-1", "0", "1", "7", "255", "65536", "2147483647", "-2147483648", "4294967296", "99999999999" };
    return numbers[random() % std::size (numbers)];
}

inline size_t positionIn (const Bytes& bytes, std::mt19937& random)
{
    return bytes.empty() ? 0 : random() % (bytes.size() + 1);
}

/** The size before the dot of a base64 attribute replaced, or such an attribute added to
    an element. */
inline void mutateBase64Size (Bytes& bytes, std::mt19937& random)
{
    const auto value = bytes.find ("base64:");
    const auto quote = value == Bytes::npos ? Bytes::npos : bytes.find ('"', value);
    const auto dot = quote == Bytes::npos ? Bytes::npos : bytes.find ('.', quote);

    if (dot != Bytes::npos && dot - quote < 16)
    {
        bytes.replace (quote + 1, dot - quote - 1, interestingNumber (random));
        return;
    }

    const auto tag = bytes.find ("<PARAM");
    const auto at = tag == Bytes::npos ? positionIn (bytes, random) : tag + 6;
    bytes.insert (at, " base64:x=\"" + interestingNumber (random) + ".abcd\"");
}

inline void putLittleEndian (Bytes& bytes, size_t at, uint64_t value, size_t width)
{
    for (size_t i = 0; i < width && at + i < bytes.size(); ++i)
        bytes[at + i] = (char) (value >> (8 * i));
}

inline uint64_t interestingSize (std::mt19937& random, size_t actual)
{
    const uint64_t sizes[] = { 0, 1, actual - 1, actual, actual + 1, actual * 2, 0x7fffffffu, 0x80000000u, 0xffffffffu, ~(uint64_t) 0, ~(uint64_t) 0 - actual };
    return sizes[random() % std::size (sizes)];
}

/** The state block's XML length ("VC2!", length) set to a size around or beyond the data. */
inline void mutateBlockLength (Bytes& bytes, std::mt19937& random)
{
    if (bytes.size() < 8 || bytes.compare (0, 4, "VC2!") != 0)
        bytes.insert (0, Bytes ("VC2!\0\0\0\0", 8));

    putLittleEndian (bytes, 4, interestingSize (random, bytes.size() - 8), 4);
}

/** The VST3 wrapper's trailer size set to a size around or beyond the data, or a trailer
    added with one. */
inline void mutateTrailerSize (Bytes& bytes, std::mt19937& random)
{
    const Bytes id ("JUCEPrivateData");

    if (bytes.size() < id.size() + 8 || bytes.compare (bytes.size() - id.size(), id.size(), id) != 0)
        bytes += Bytes (16, '\0') + id;

    const auto sizeAt = bytes.size() - id.size() - 8;
    putLittleEndian (bytes, sizeAt, interestingSize (random, sizeAt), 8);
}

/** Opening tags nested deep at a place in the text, closed again or not. */
inline void mutateNesting (Bytes& bytes, std::mt19937& random, size_t maxSize)
{
    const auto depth = 1 + random() % std::clamp<size_t> (maxSize / 7, 1, 2000);
    Bytes nested;

    for (size_t i = 0; i < depth; ++i)
        nested += "<a>";

    if (random() % 2 == 0)
        for (size_t i = 0; i < depth; ++i)
            nested += "</a>";

    const auto close = bytes.find ("</TOVEL>");
    bytes.insert (close == Bytes::npos ? positionIn (bytes, random) : close, nested);
}

/** One attribute repeated many times on an element, under one name or many. */
inline void mutateAttributes (Bytes& bytes, std::mt19937& random)
{
    const auto count = 1 + random() % 200;
    const auto sameName = random() % 2 == 0;
    Bytes attributes;

    for (size_t i = 0; i < count; ++i)
        attributes += " a" + (sameName ? Bytes() : std::to_string (i)) + "=\"1\"";

    const auto tag = bytes.find ("<PARAM");
    bytes.insert (tag == Bytes::npos ? positionIn (bytes, random) : tag + 6, attributes);
}

/** Applies one mutation of the given kind; the result is cut to maxSize. */
inline void mutate (Bytes& bytes, Kind kind, std::mt19937& random, size_t maxSize)
{
    switch (kind)
    {
        case Kind::base64Size: mutateBase64Size (bytes, random); break;
        case Kind::blockLength: mutateBlockLength (bytes, random); break;
        case Kind::trailerSize: mutateTrailerSize (bytes, random); break;
        case Kind::nesting: mutateNesting (bytes, random, maxSize); break;
        case Kind::attributes: mutateAttributes (bytes, random); break;
        case Kind::count: break;
    }

    if (bytes.size() > maxSize)
        bytes.resize (maxSize);
}

/** The body of a libFuzzer custom mutator: one of these mutations for every fourth input,
    libFuzzer's own (defaultMutate) for the rest. */
template <typename DefaultMutate>
size_t customMutate (uint8_t* data, size_t size, size_t maxSize, unsigned int seed, DefaultMutate&& defaultMutate)
{
    std::mt19937 random (seed);

    if (random() % 4 != 0)
        return defaultMutate (data, size, maxSize);

    Bytes bytes (reinterpret_cast<const char*> (data), size);
    mutate (bytes, (Kind) (random() % (unsigned) Kind::count), random, maxSize);
    std::memcpy (data, bytes.data(), bytes.size());
    return bytes.size();
}
} // namespace structuremutations
