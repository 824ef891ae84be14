#include "PcmCodec.h"

#include <cstdint>
#include <cstring>
#include <limits>

#if JUCE_USE_SSE_INTRINSICS
#include <emmintrin.h>
#endif

namespace
{
// The reader keeps where its sample data starts to itself; this reads it through the
// accessors it gives its own subclasses. Never instantiated.
struct MappedReaderAccess : juce::MemoryMappedAudioFormatReader
{
    static const void* firstFrame (const juce::MemoryMappedAudioFormatReader& reader)
    {
        return (reader.*(&MappedReaderAccess::sampleToPointer)) (0);
    }

    static int frameBytes (const juce::MemoryMappedAudioFormatReader& reader)
    {
        return reader.*(&MappedReaderAccess::bytesPerFrame);
    }
};

// The fixed point of a sample: 32-bit, rounded to nearest even through the double's own
// rounding, as the framework's roundToInt does it.
inline int fixedPointOf (float sample) noexcept
{
    const double value = sample;
    const double shifted = (double) std::numeric_limits<int>::max() * value + 6755399441055744.0;
    std::int64_t bits;
    std::memcpy (&bits, &shifted, sizeof (bits));
    const int rounded = (int) (std::uint32_t) (std::uint64_t) bits;
    return value <= -1.0 ? std::numeric_limits<int>::min() : (value >= 1.0 ? std::numeric_limits<int>::max() : rounded);
}

constexpr float fixedPointScale = 1.0f / (float) 0x7fffffff; // as the readers convert
} // namespace

int bytesPerSample (PcmEncoding encoding) noexcept
{
    switch (encoding)
    {
        case PcmEncoding::int16: return 2;
        case PcmEncoding::int24: return 3;
        case PcmEncoding::float32: return 4;
        case PcmEncoding::none: break;
    }

    return 0;
}

PcmEncoding wavEncodingFor (int bits, bool floatingPoint) noexcept
{
    if (bits == 16 && !floatingPoint)
        return PcmEncoding::int16;

    if (bits == 24 && !floatingPoint)
        return PcmEncoding::int24;

    if (bits == 32 && floatingPoint)
        return PcmEncoding::float32;

    return PcmEncoding::none;
}

PcmFrames mappedWavFrames (const juce::AudioFormatReader& reader)
{
    PcmFrames frames;
    const auto* mapped = dynamic_cast<const juce::MemoryMappedAudioFormatReader*> (&reader);

    if (mapped == nullptr || reader.getFormatName() != "WAV file" || reader.numChannels < 1 || reader.numChannels > 2
        || mapped->getMappedSection() != juce::Range<juce::int64> (0, reader.lengthInSamples))
        return frames;

    const auto encoding = wavEncodingFor ((int) reader.bitsPerSample, reader.usesFloatingPointData);

    if (encoding == PcmEncoding::none || MappedReaderAccess::frameBytes (*mapped) != (int) reader.numChannels * bytesPerSample (encoding))
        return frames;

    frames.data = static_cast<const char*> (MappedReaderAccess::firstFrame (*mapped));
    frames.encoding = encoding;
    frames.channels = (int) reader.numChannels;
    return frames;
}

namespace
{
inline float fromInt16 (const std::uint8_t* in) noexcept
{
    return (float) (std::int32_t) ((std::uint32_t) (in[0] | (in[1] << 8)) << 16) * fixedPointScale;
}

inline float fromInt24 (const std::uint8_t* in) noexcept
{
    return (float) (std::int32_t) (((std::uint32_t) in[0] << 8) | ((std::uint32_t) in[1] << 16) | ((std::uint32_t) in[2] << 24)) * fixedPointScale;
}

inline float fromFloat32 (const std::uint8_t* in) noexcept
{
    float value;
    std::memcpy (&value, in, sizeof (value));
    return value;
}

// A 24-bit sample read as the 32-bit word it starts, whose top byte belongs to the next
// sample and is shifted out. Only where that next byte is still inside the data.
inline float fromInt24Word (const std::uint8_t* in) noexcept
{
    std::uint32_t word;
    std::memcpy (&word, in, sizeof (word));
    return (float) (std::int32_t) (juce::ByteOrder::swapIfBigEndian (word) << 8) * fixedPointScale;
}

// One pass over the frames, every channel of a frame at once; the last frame with the
// exact decode, as nothing may be read past it.
template <int channels, int size, float (*decode) (const std::uint8_t*) noexcept, float (*decodeLast) (const std::uint8_t*) noexcept>
void decodeInterleaved (const std::uint8_t* in, int count, float* const* destination) noexcept
{
    float* left = destination[0];
    float* right = destination[channels - 1];
    int i = 0;

#if JUCE_USE_SSE_INTRINSICS
    if constexpr (channels == 2 && size == 3)
    {
        // Four stereo frames at a time from their words, converted and scaled as the
        // readers do (the same single rounding from int to float, the same product). The
        // last word reads one byte into the frame after, so one frame is always left.
        const __m128 scale = _mm_set1_ps (fixedPointScale);
        auto word = [] (const std::uint8_t* p)
        {
            std::int32_t w;
            std::memcpy (&w, p, sizeof (w));
            return w;
        };

        for (; i + 4 < count; i += 4, in += 24)
        {
            const __m128i l = _mm_slli_epi32 (_mm_set_epi32 (word (in + 18), word (in + 12), word (in + 6), word (in)), 8);
            const __m128i r = _mm_slli_epi32 (_mm_set_epi32 (word (in + 21), word (in + 15), word (in + 9), word (in + 3)), 8);
            _mm_storeu_ps (left + i, _mm_mul_ps (_mm_cvtepi32_ps (l), scale));
            _mm_storeu_ps (right + i, _mm_mul_ps (_mm_cvtepi32_ps (r), scale));
        }
    }
#endif

    for (; i < count - 1; ++i, in += channels * size)
    {
        left[i] = decode (in);

        if constexpr (channels == 2)
            right[i] = decode (in + size);
    }

    if (i < count)
    {
        if constexpr (channels == 2)
        {
            left[i] = decode (in);
            right[i] = decodeLast (in + size);
        }
        else
        {
            left[i] = decodeLast (in);
        }
    }
}

template <int channels>
void decodeFor (PcmEncoding encoding, const std::uint8_t* in, int count, float* const* destination) noexcept
{
    switch (encoding)
    {
        case PcmEncoding::int16: decodeInterleaved<channels, 2, fromInt16, fromInt16> (in, count, destination); break;
        case PcmEncoding::int24: decodeInterleaved<channels, 3, fromInt24Word, fromInt24> (in, count, destination); break;
        case PcmEncoding::float32: decodeInterleaved<channels, 4, fromFloat32, fromFloat32> (in, count, destination); break;
        case PcmEncoding::none: break;
    }
}
} // namespace

void decodeFrames (const PcmFrames& frames, juce::int64 first, int count, float* const* destination) noexcept
{
    const auto* in = reinterpret_cast<const std::uint8_t*> (frames.data) + first * frames.channels * bytesPerSample (frames.encoding);

    if (frames.channels == 2)
        decodeFor<2> (frames.encoding, in, count, destination);
    else
        decodeFor<1> (frames.encoding, in, count, destination);
}

#if JUCE_USE_SSE_INTRINSICS
namespace
{
// Four at a time, step for step the scalar conversion: the same double product and
// rounding, the same clipping, and NaN left to the rounding as there. The clip tests
// are made on the floats: widening them to double changes no comparison.
inline __m128i fixedPointOf4 (const float* source) noexcept
{
    const __m128d fullScale = _mm_set1_pd ((double) std::numeric_limits<int>::max());
    const __m128d magic = _mm_set1_pd (6755399441055744.0);
    const __m128i lowest = _mm_set1_epi32 (std::numeric_limits<int>::min());
    const __m128i highest = _mm_set1_epi32 (std::numeric_limits<int>::max());

    const __m128 samples = _mm_loadu_ps (source);
    const __m128d low = _mm_cvtps_pd (samples);
    const __m128d high = _mm_cvtps_pd (_mm_movehl_ps (samples, samples));

    // The low 32 bits of each shifted double, as four lanes.
    const __m128 rounded = _mm_shuffle_ps (_mm_castpd_ps (_mm_add_pd (_mm_mul_pd (low, fullScale), magic)),
                                           _mm_castpd_ps (_mm_add_pd (_mm_mul_pd (high, fullScale), magic)),
                                           _MM_SHUFFLE (2, 0, 2, 0));
    const __m128i belowMask = _mm_castps_si128 (_mm_cmple_ps (samples, _mm_set1_ps (-1.0f)));
    const __m128i aboveMask = _mm_castps_si128 (_mm_cmpge_ps (samples, _mm_set1_ps (1.0f)));
    const __m128i inside = _mm_andnot_si128 (_mm_or_si128 (belowMask, aboveMask), _mm_castps_si128 (rounded));
    return _mm_or_si128 (inside, _mm_or_si128 (_mm_and_si128 (belowMask, lowest), _mm_and_si128 (aboveMask, highest)));
}
} // namespace
#endif

void toFixedPoint (int* destination, const float* source, int count) noexcept
{
    int i = 0;

#if JUCE_USE_SSE_INTRINSICS
    for (; i + 4 <= count; i += 4)
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (destination + i), fixedPointOf4 (source + i));
#endif

    for (; i < count; ++i)
        destination[i] = fixedPointOf (source[i]);
}

void encodeFrames (const float* const* source, int channels, int count, PcmEncoding encoding, char* destination) noexcept
{
    auto* out = reinterpret_cast<std::uint8_t*> (destination);

#if JUCE_USE_SSE_INTRINSICS
    if (encoding == PcmEncoding::int24 && channels == 2 && count >= 4)
    {
        // Four stereo frames at a time: each frame's two 24-bit samples (the fixed point
        // shifted down, as the writer does) joined in one 64-bit lane and stored from
        // there; each store's top two bytes are overwritten by the next, or are slack.
        const __m128i low24 = _mm_set_epi32 (0, 0xffffff, 0, 0xffffff);
        const __m128i next24 = _mm_set_epi32 (0xffff, (int) 0xff000000, 0xffff, (int) 0xff000000);
        auto join = [&] (__m128i pair)
        { return _mm_or_si128 (_mm_and_si128 (pair, low24), _mm_and_si128 (_mm_srli_epi64 (pair, 8), next24)); };
        int i = 0;

        for (; i + 4 <= count; i += 4, out += 24)
        {
            const __m128i left = _mm_srai_epi32 (fixedPointOf4 (source[0] + i), 8);
            const __m128i right = _mm_srai_epi32 (fixedPointOf4 (source[1] + i), 8);
            const __m128i first = join (_mm_unpacklo_epi32 (left, right));
            const __m128i second = join (_mm_unpackhi_epi32 (left, right));
            _mm_storel_epi64 (reinterpret_cast<__m128i*> (out), first);
            _mm_storel_epi64 (reinterpret_cast<__m128i*> (out + 6), _mm_srli_si128 (first, 8));
            _mm_storel_epi64 (reinterpret_cast<__m128i*> (out + 12), second);
            _mm_storel_epi64 (reinterpret_cast<__m128i*> (out + 18), _mm_srli_si128 (second, 8));
        }

        const float* rest[2] = { source[0] + i, source[1] + i };
        encodeFrames (rest, channels, count - i, encoding, reinterpret_cast<char*> (out));
        return;
    }
#endif

    if (encoding == PcmEncoding::float32)
    {
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c, out += sizeof (float))
                std::memcpy (out, source[c] + i, sizeof (float));

        return;
    }

    constexpr int piece = 256;
    int fixed[2][piece];

    for (int done = 0; done < count; done += piece)
    {
        const int n = juce::jmin (piece, count - done);

        for (int c = 0; c < channels; ++c)
            toFixedPoint (fixed[c], source[c] + done, n);

        for (int i = 0; i < n; ++i)
        {
            for (int c = 0; c < channels; ++c)
            {
                if (encoding == PcmEncoding::int16)
                {
                    const auto v = juce::ByteOrder::swapIfBigEndian ((std::uint16_t) (fixed[c][i] >> 16));
                    std::memcpy (out, &v, 2);
                    out += 2;
                }
                else
                {
                    // The top byte is overwritten by the next sample, or is the slack
                    // byte past the end that encodedSize leaves.
                    const auto v = juce::ByteOrder::swapIfBigEndian ((std::uint32_t) (fixed[c][i] >> 8));
                    std::memcpy (out, &v, 4);
                    out += 3;
                }
            }
        }
    }
}
