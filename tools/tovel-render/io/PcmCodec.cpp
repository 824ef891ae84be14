#include "PcmCodec.h"

#include <cstdint>
#include <cstring>
#include <limits>

#if JUCE_USE_SSE_INTRINSICS
 #include <immintrin.h>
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

    static juce::int64 dataStart (const juce::MemoryMappedAudioFormatReader& reader)
    {
        return reader.*(&MappedReaderAccess::dataChunkStart);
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
    if (bits == 16 && ! floatingPoint)
        return PcmEncoding::int16;

    if (bits == 24 && ! floatingPoint)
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
    frames.file = mapped->getFile();
    frames.fileOffset = MappedReaderAccess::dataStart (*mapped);
    return frames;
}

namespace
{
constexpr int pcmPieceBytes = 256 * 1024; // read() per piece: its copy stays in the cache
} // namespace

bool PcmFileInput::open (const PcmFrames& source)
{
    frames = source;
    frameBytes = frames.channels * bytesPerSample (frames.encoding);
    stream.reset();

    if (frameBytes <= 0 || frames.file == juce::File())
        return false;

    stream = std::make_unique<juce::FileInputStream> (frames.file);

    if (! stream->openedOk())
    {
        stream.reset();
        return false;
    }

    pieceFrames = pcmPieceBytes / frameBytes;
    pieceStart = 0;
    pieceCount = 0;
    return true;
}

bool PcmFileInput::read (juce::int64 first, int count, float* const* destination)
{
    if (stream == nullptr || count < 0)
        return false;

    if (first < pieceStart || first + count > pieceStart + pieceCount)
    {
        // A new piece from the first frame asked for: the frames are asked for in order,
        // so this is one sequential read().
        pieceFrames = juce::jmax (pieceFrames, count);
        piece.resize ((size_t) pieceFrames * (size_t) frameBytes);

        const auto position = frames.fileOffset + first * frameBytes;
        const auto wanted = pieceFrames * frameBytes;

        if (! stream->setPosition (position))
            return false;

        int got = 0;

        while (got < wanted)
        {
            const int n = stream->read (piece.data() + got, wanted - got);

            if (n <= 0)
                break;

            got += n;
        }

        pieceStart = first;
        pieceCount = got / frameBytes;

        if (pieceCount < count)
        {
            pieceCount = 0;
            return false;
        }
    }

    // Only what the decode reads: copying the whole description would copy its file name
    // too, a string whose shared count is changed by locked instructions on every block.
    PcmFrames buffered;
    buffered.data = piece.data();
    buffered.encoding = frames.encoding;
    buffered.channels = frames.channels;
    decodeFrames (buffered, first - pieceStart, count, destination);
    return true;
}

bool pcmKernelRuns (PcmKernel kernel) noexcept
{
    switch (kernel)
    {
        case PcmKernel::portable: return true;
#if JUCE_USE_SSE_INTRINSICS
        case PcmKernel::sse2: return true; // every x86-64 processor has it
        case PcmKernel::avx2:
        {
            static const bool avx2 = __builtin_cpu_supports ("avx2");
            return avx2;
        }
#else
        case PcmKernel::sse2:
        case PcmKernel::avx2: break;
#endif
    }

    return false;
}

PcmKernel fastestPcmKernel() noexcept
{
    static const PcmKernel fastest = pcmKernelRuns (PcmKernel::avx2) ? PcmKernel::avx2 : (pcmKernelRuns (PcmKernel::sse2) ? PcmKernel::sse2 : PcmKernel::portable);
    return fastest;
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
void decodeInterleaved (const std::uint8_t* in, int count, float* left, float* right) noexcept
{
    int i = 0;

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

#if JUCE_USE_SSE_INTRINSICS
// The vector decodes convert and scale as the readers do: the same single rounding from
// int to float, the same product. Each returns the frames it converted from the start,
// never all of them: its last load reaches a few bytes into the frames after, which must
// be inside the data.

inline std::int32_t wordAt (const std::uint8_t* p) noexcept
{
    std::int32_t w;
    std::memcpy (&w, p, sizeof (w));
    return w;
}

// Four stereo frames at a time from their words; the last word reads one byte into the
// frame after.
int decodeStereo24Sse2 (const std::uint8_t* in, int count, float* left, float* right) noexcept
{
    const __m128 scale = _mm_set1_ps (fixedPointScale);
    int i = 0;

    for (; i + 4 < count; i += 4, in += 24)
    {
        const __m128i l = _mm_slli_epi32 (_mm_set_epi32 (wordAt (in + 18), wordAt (in + 12), wordAt (in + 6), wordAt (in)), 8);
        const __m128i r = _mm_slli_epi32 (_mm_set_epi32 (wordAt (in + 21), wordAt (in + 15), wordAt (in + 9), wordAt (in + 3)), 8);
        _mm_storeu_ps (left + i, _mm_mul_ps (_mm_cvtepi32_ps (l), scale));
        _mm_storeu_ps (right + i, _mm_mul_ps (_mm_cvtepi32_ps (r), scale));
    }

    return i;
}

 #define TOVEL_PCM_TARGET_AVX2 __attribute__ ((target ("avx2")))

// The byte shuffles below take four 24-bit samples from 16 loaded bytes into the top
// three bytes of four 32-bit lanes, the bottom byte zero (-1 selects zero): the sample
// shifted into 32-bit fixed point, as the readers take it.

TOVEL_PCM_TARGET_AVX2 inline __m256i loadTwo (const std::uint8_t* low, const std::uint8_t* high) noexcept
{
    return _mm256_inserti128_si256 (_mm256_castsi128_si256 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (low))),
                                    _mm_loadu_si128 (reinterpret_cast<const __m128i*> (high)),
                                    1);
}

// Eight stereo frames: two frames from each 16 bytes loaded, their lefts then their
// rights, joined by 64-bit halves into eight lefts and eight rights. The last load ends
// four bytes past the eight frames.
TOVEL_PCM_TARGET_AVX2 int decodeStereo24Avx2 (const std::uint8_t* in, int count, float* left, float* right) noexcept
{
    const __m256 scale = _mm256_set1_ps (fixedPointScale);
    const __m256i unpack = _mm256_setr_epi8 (-1, 0, 1, 2, -1, 6, 7, 8, -1, 3, 4, 5, -1, 9, 10, 11, -1, 0, 1, 2, -1, 6, 7, 8, -1, 3, 4, 5, -1, 9, 10, 11);
    int i = 0;

    for (; i + 9 <= count; i += 8, in += 48)
    {
        const __m256i a = _mm256_shuffle_epi8 (loadTwo (in, in + 24), unpack);      // L0 L1 R0 R1 | L4 L5 R4 R5
        const __m256i b = _mm256_shuffle_epi8 (loadTwo (in + 12, in + 36), unpack); // L2 L3 R2 R3 | L6 L7 R6 R7
        _mm256_storeu_ps (left + i, _mm256_mul_ps (_mm256_cvtepi32_ps (_mm256_unpacklo_epi64 (a, b)), scale));
        _mm256_storeu_ps (right + i, _mm256_mul_ps (_mm256_cvtepi32_ps (_mm256_unpackhi_epi64 (a, b)), scale));
    }

    return i;
}

// Eight mono samples, four from each 16 bytes loaded; the last load ends four bytes past
// them.
TOVEL_PCM_TARGET_AVX2 int decodeMono24Avx2 (const std::uint8_t* in, int count, float* out) noexcept
{
    const __m256 scale = _mm256_set1_ps (fixedPointScale);
    const __m256i unpack = _mm256_setr_epi8 (-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    int i = 0;

    for (; i + 10 <= count; i += 8, in += 24)
        _mm256_storeu_ps (out + i, _mm256_mul_ps (_mm256_cvtepi32_ps (_mm256_shuffle_epi8 (loadTwo (in, in + 12), unpack)), scale));

    return i;
}
#endif

// The frames a vector decode takes from the start; the plain loop does the rest.
int decodeVectorPart (PcmKernel kernel, PcmEncoding encoding, int channels, const std::uint8_t* in, int count, float* left, float* right) noexcept
{
#if JUCE_USE_SSE_INTRINSICS
    if (encoding == PcmEncoding::int24)
    {
        if (kernel == PcmKernel::avx2)
            return channels == 2 ? decodeStereo24Avx2 (in, count, left, right) : decodeMono24Avx2 (in, count, left);

        if (kernel == PcmKernel::sse2 && channels == 2)
            return decodeStereo24Sse2 (in, count, left, right);
    }
#else
    juce::ignoreUnused (kernel, encoding, channels, in, count, left, right);
#endif

    return 0;
}

template <int channels>
void decodeFor (PcmEncoding encoding, const std::uint8_t* in, int count, float* left, float* right) noexcept
{
    switch (encoding)
    {
        case PcmEncoding::int16: decodeInterleaved<channels, 2, fromInt16, fromInt16> (in, count, left, right); break;
        case PcmEncoding::int24: decodeInterleaved<channels, 3, fromInt24Word, fromInt24> (in, count, left, right); break;
        case PcmEncoding::float32: decodeInterleaved<channels, 4, fromFloat32, fromFloat32> (in, count, left, right); break;
        case PcmEncoding::none: break;
    }
}
} // namespace

void decodeFrames (const PcmFrames& frames, juce::int64 first, int count, float* const* destination) noexcept
{
    decodeFrames (frames, first, count, destination, fastestPcmKernel());
}

void decodeFrames (const PcmFrames& frames, juce::int64 first, int count, float* const* destination, PcmKernel kernel) noexcept
{
    const int frameBytes = frames.channels * bytesPerSample (frames.encoding);
    const auto* in = reinterpret_cast<const std::uint8_t*> (frames.data) + first * frameBytes;
    float* left = destination[0];
    float* right = destination[frames.channels - 1];

    const int done = decodeVectorPart (kernel, frames.encoding, frames.channels, in, count, left, right);
    in += (std::ptrdiff_t) done * frameBytes;

    if (frames.channels == 2)
        decodeFor<2> (frames.encoding, in, count - done, left + done, right + done);
    else
        decodeFor<1> (frames.encoding, in, count - done, left + done, right + done);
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

// The same for eight. The product and the sum stay two roundings: this code is built
// without fused multiply-add, which would round once.
TOVEL_PCM_TARGET_AVX2 inline __m256i fixedPointOf8 (const float* source) noexcept
{
    const __m256d fullScale = _mm256_set1_pd ((double) std::numeric_limits<int>::max());
    const __m256d magic = _mm256_set1_pd (6755399441055744.0);

    const __m256 samples = _mm256_loadu_ps (source);
    const __m256d low = _mm256_cvtps_pd (_mm256_castps256_ps128 (samples));
    const __m256d high = _mm256_cvtps_pd (_mm256_extractf128_ps (samples, 1));

    // The low 32 bits of each shifted double: per 128-bit half two from low, two from
    // high, put back in order by 64-bit pairs.
    const __m256 pairs = _mm256_shuffle_ps (_mm256_castpd_ps (_mm256_add_pd (_mm256_mul_pd (low, fullScale), magic)),
                                            _mm256_castpd_ps (_mm256_add_pd (_mm256_mul_pd (high, fullScale), magic)),
                                            _MM_SHUFFLE (2, 0, 2, 0));
    const __m256i rounded = _mm256_permute4x64_epi64 (_mm256_castps_si256 (pairs), _MM_SHUFFLE (3, 1, 2, 0));
    const __m256i belowMask = _mm256_castps_si256 (_mm256_cmp_ps (samples, _mm256_set1_ps (-1.0f), _CMP_LE_OQ));
    const __m256i aboveMask = _mm256_castps_si256 (_mm256_cmp_ps (samples, _mm256_set1_ps (1.0f), _CMP_GE_OQ));
    const __m256i clipped = _mm256_blendv_epi8 (rounded, _mm256_set1_epi32 (std::numeric_limits<int>::min()), belowMask);
    return _mm256_blendv_epi8 (clipped, _mm256_set1_epi32 (std::numeric_limits<int>::max()), aboveMask);
}

TOVEL_PCM_TARGET_AVX2 int toFixedPointAvx2 (int* destination, const float* source, int count) noexcept
{
    int i = 0;

    for (; i + 8 <= count; i += 8)
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (destination + i), fixedPointOf8 (source + i));

    return i;
}

// Four stereo frames at a time: each frame's two 24-bit samples (the fixed point
// shifted down, as the writer does) joined in one 64-bit lane and stored from there;
// each store's top two bytes are overwritten by the next, or are slack.
int encodeStereo24Sse2 (const float* left, const float* right, int count, std::uint8_t* out) noexcept
{
    const __m128i low24 = _mm_set_epi32 (0, 0xffffff, 0, 0xffffff);
    const __m128i next24 = _mm_set_epi32 (0xffff, (int) 0xff000000, 0xffff, (int) 0xff000000);
    auto join = [&] (__m128i pair)
    { return _mm_or_si128 (_mm_and_si128 (pair, low24), _mm_and_si128 (_mm_srli_epi64 (pair, 8), next24)); };
    int i = 0;

    for (; i + 4 <= count; i += 4, out += 24)
    {
        const __m128i l = _mm_srai_epi32 (fixedPointOf4 (left + i), 8);
        const __m128i r = _mm_srai_epi32 (fixedPointOf4 (right + i), 8);
        const __m128i first = join (_mm_unpacklo_epi32 (l, r));
        const __m128i second = join (_mm_unpackhi_epi32 (l, r));
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (out), first);
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (out + 6), _mm_srli_si128 (first, 8));
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (out + 12), second);
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (out + 18), _mm_srli_si128 (second, 8));
    }

    return i;
}

// The writer's 24-bit sample is the fixed point shifted down by a byte: its top three
// bytes. This shuffle packs those of four 32-bit lanes into twelve bytes; the four after
// them are zero, and each store's are overwritten by the next store, or are slack.
TOVEL_PCM_TARGET_AVX2 inline __m256i packTop24 (__m256i fixed) noexcept
{
    return _mm256_shuffle_epi8 (fixed, _mm256_setr_epi8 (1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1, 1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1));
}

// For the 24-bit encodings only the fixed point's top three bytes count, and at -1 and
// below they are the same for -0x7fffffff (what -1 rounds to) as for the clipped
// -0x80000000. So the samples can be clipped to -1 .. 1 before the conversion instead of
// after it; min and max return the sample itself when it is NaN, as no clipping happened
// there either. Left in the order the conversion gives: samples 0 1 4 5 | 2 3 6 7.
TOVEL_PCM_TARGET_AVX2 inline __m256i top24Of8Unordered (const float* source) noexcept
{
    const __m256d fullScale = _mm256_set1_pd ((double) std::numeric_limits<int>::max());
    const __m256d magic = _mm256_set1_pd (6755399441055744.0);

    const __m256 samples = _mm256_max_ps (_mm256_set1_ps (-1.0f), _mm256_min_ps (_mm256_set1_ps (1.0f), _mm256_loadu_ps (source)));
    const __m256d low = _mm256_cvtps_pd (_mm256_castps256_ps128 (samples));
    const __m256d high = _mm256_cvtps_pd (_mm256_extractf128_ps (samples, 1));
    return _mm256_castps_si256 (_mm256_shuffle_ps (_mm256_castpd_ps (_mm256_add_pd (_mm256_mul_pd (low, fullScale), magic)),
                                                   _mm256_castpd_ps (_mm256_add_pd (_mm256_mul_pd (high, fullScale), magic)),
                                                   _MM_SHUFFLE (2, 0, 2, 0)));
}

TOVEL_PCM_TARGET_AVX2 inline void storeHalves (std::uint8_t* low, std::uint8_t* high, __m256i value) noexcept
{
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (low), _mm256_castsi256_si128 (value));
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (high), _mm256_extracti128_si256 (value, 1));
}

// Eight stereo frames at a time, interleaved by 32-bit lanes (two frames per 128-bit
// half: 0 1 | 2 3 and 4 5 | 6 7), packed and stored in order; the last store ends four
// bytes past them.
TOVEL_PCM_TARGET_AVX2 int encodeStereo24Avx2 (const float* left, const float* right, int count, std::uint8_t* out) noexcept
{
    int i = 0;

    for (; i + 8 <= count; i += 8, out += 48)
    {
        const __m256i l = top24Of8Unordered (left + i);
        const __m256i r = top24Of8Unordered (right + i);
        storeHalves (out, out + 12, packTop24 (_mm256_unpacklo_epi32 (l, r)));
        storeHalves (out + 24, out + 36, packTop24 (_mm256_unpackhi_epi32 (l, r)));
    }

    return i;
}

// Eight mono samples at a time, put back in order by 64-bit pairs; the last store ends
// four bytes past them.
TOVEL_PCM_TARGET_AVX2 int encodeMono24Avx2 (const float* source, int count, std::uint8_t* out) noexcept
{
    int i = 0;

    for (; i + 8 <= count; i += 8, out += 24)
        storeHalves (out, out + 12, packTop24 (_mm256_permute4x64_epi64 (top24Of8Unordered (source + i), _MM_SHUFFLE (3, 1, 2, 0))));

    return i;
}
} // namespace
#endif

void toFixedPoint (int* destination, const float* source, int count) noexcept
{
    toFixedPoint (destination, source, count, fastestPcmKernel());
}

void toFixedPoint (int* destination, const float* source, int count, PcmKernel kernel) noexcept
{
    int i = 0;

#if JUCE_USE_SSE_INTRINSICS
    if (kernel == PcmKernel::avx2)
        i = toFixedPointAvx2 (destination, source, count);

    if (kernel != PcmKernel::portable)
        for (; i + 4 <= count; i += 4)
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (destination + i), fixedPointOf4 (source + i));
#else
    juce::ignoreUnused (kernel);
#endif

    for (; i < count; ++i)
        destination[i] = fixedPointOf (source[i]);
}

void encodeFrames (const float* const* source, int channels, int count, PcmEncoding encoding, char* destination) noexcept
{
    encodeFrames (source, channels, count, encoding, destination, fastestPcmKernel());
}

void encodeFrames (const float* const* source, int channels, int count, PcmEncoding encoding, char* destination, PcmKernel kernel) noexcept
{
    auto* out = reinterpret_cast<std::uint8_t*> (destination);
    int done = 0;

#if JUCE_USE_SSE_INTRINSICS
    if (encoding == PcmEncoding::int24)
    {
        if (kernel == PcmKernel::avx2)
            done = channels == 2 ? encodeStereo24Avx2 (source[0], source[1], count, out) : encodeMono24Avx2 (source[0], count, out);
        else if (kernel == PcmKernel::sse2 && channels == 2)
            done = encodeStereo24Sse2 (source[0], source[1], count, out);

        out += (std::ptrdiff_t) done * channels * 3;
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

    for (; done < count; done += piece)
    {
        const int n = juce::jmin (piece, count - done);

        for (int c = 0; c < channels; ++c)
            toFixedPoint (fixed[c], source[c] + done, n, kernel);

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
