#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

/** Interleaved little-endian samples as a WAV file holds them: the encodings ridden most,
    converted here in one step between the file's bytes and the processor's floats. They
    give exactly the values the framework's WAV reader and writer give, which go through
    32-bit fixed point and a general per-sample converter on the way. */
enum class PcmEncoding
{
    none,
    int16,
    int24,
    float32
};

/** The sample data of a memory-mapped WAV reader, when it is one of those encodings. */
struct PcmFrames
{
    const char* data = nullptr; // frame 0
    PcmEncoding encoding = PcmEncoding::none;
    int channels = 0;
    juce::File file;            // the mapped file, where the reader names it
    juce::int64 fileOffset = 0; // of frame 0 in it
};

int bytesPerSample (PcmEncoding encoding) noexcept;

/** The bytes past the frames that encodeFrames may write over. */
constexpr int encodingSlack = 8;

/** The encoding of a file of these bits; none where the writer stores something else. */
PcmEncoding wavEncodingFor (int bits, bool floatingPoint) noexcept;

/** The frames of reader when it is a whole-file memory-mapped WAV reader of a mono or
    stereo file in one of the encodings above; otherwise encoding is none. */
PcmFrames mappedWavFrames (const juce::AudioFormatReader& reader);

/** The code the conversions below run: plain C++, or built for the vector instructions
    of SSE2 or of AVX2. Every kernel gives the same floats and bytes. */
enum class PcmKernel
{
    portable,
    sse2,
    avx2
};

/** True when this build has the kernel and this processor runs it. */
bool pcmKernelRuns (PcmKernel kernel) noexcept;

/** The widest kernel that runs here, the one used when none is named. */
PcmKernel fastestPcmKernel() noexcept;

/** count frames from frame first, one channel into each of destination. */
void decodeFrames (const PcmFrames& frames, juce::int64 first, int count, float* const* destination) noexcept;
void decodeFrames (const PcmFrames& frames, juce::int64 first, int count, float* const* destination, PcmKernel kernel) noexcept;

/** Float samples as the 32-bit fixed point the writers take: clipped at full scale and
    rounded to nearest, as the writers' own float path does it. */
void toFixedPoint (int* destination, const float* source, int count) noexcept;
void toFixedPoint (int* destination, const float* source, int count, PcmKernel kernel) noexcept;

/** count frames of channels channels, interleaved into destination in the encoding.
    destination must hold encodingSlack bytes more than the frames take. */
void encodeFrames (const float* const* source, int channels, int count, PcmEncoding encoding, char* destination) noexcept;
void encodeFrames (const float* const* source, int channels, int count, PcmEncoding encoding, char* destination, PcmKernel kernel) noexcept;

/** The frames of a mapped WAV file (see mappedWavFrames) read from the file itself, in
    large pieces into one buffer, and converted from there. For a file read once from
    start to end this costs less than reading through the map: the page faults and the
    unmapping of every page cost more than read() copying them. A file that has become
    shorter than its frames is a failed read, not a fault. */
class PcmFileInput final
{
public:
    /** False when the file cannot be opened; then the map must serve. */
    bool open (const PcmFrames& frames);

    /** count frames from frame first, one channel into each of destination, as
        decodeFrames gives them. Pieces are read forward from the first frame not yet
        buffered, so frames are best asked for in order. False when the file ends early. */
    bool read (juce::int64 first, int count, float* const* destination);

private:
    std::unique_ptr<juce::FileInputStream> stream;
    PcmFrames frames;
    int frameBytes = 0;
    int pieceFrames = 0;
    std::vector<char> piece;
    juce::int64 pieceStart = 0;
    int pieceCount = 0;
};
