#pragma once

#include "OutputTypes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>
#include <memory>

struct AVFormatContext;

/** Any audio file, or the audio track of a video file, that Debian's FFmpeg libraries
    read: decoded in order, converted to float at the file's own rate and channels.

    The length is what the decoder delivers, with the encoder delay and padding taken off
    as the demuxer and decoder state them. It is found when the file is opened, by
    decoding it once: that also proves the whole file readable before anything is written,
    so a damaged or truncated file is refused up front. Reading backwards decodes again
    from the start.

    A stream (standard input) is decoded once, as it arrives: its length is not known
    until it ends, so lengthInSamples is unknownLength and the frames past the end read as
    silence; streamEnded() and streamLength() tell where the audio stopped. Damage shows
    only when it is reached, as a failed read; a stream cut short, when settleLength()
    holds it to its header at the end. It is read forwards only.

    A file whose output is renamed into place only once a pass has read it whole (the
    vocal of a ride) is opened the way a stream is, with openUncounted(), which saves the
    decoding run that counts it: it then reads as a stream, except that a read from the
    start begins again, until settleLength() has checked the file by the rule open()
    applies and given the reader its length. The rule is one for files and streams: the
    length a WAV's or AIFF's header states, else the audio stream's own, and an Ogg
    stream's last page. */
class FfmpegReader final : public juce::AudioFormatReader
{
public:
    /** The reader of file, or null with one line naming the file in error. */
    static std::unique_ptr<FfmpegReader> open (const juce::File& file, juce::String& error);

    /** The reader of file with its length not yet known, or null with one line naming the
        file in error. */
    static std::unique_ptr<FfmpegReader> openUncounted (const juce::File& file, juce::String& error);

    /** Once the reads of a stream or of a file opened uncounted have reached its end: true
        when it is whole, with a file's lengthInSamples set to what it held, or false with
        one line naming the input in error (truncated, or holding no audio). The rule is
        the one open() applies to a file. */
    bool settleLength (juce::String& error);

    /** reader as the FfmpegReader it is when its length is still to be found by reading
        it to the end (a stream, or a file opened uncounted and not yet settled); else null. */
    static FfmpegReader* findingItsLength (juce::AudioFormatReader& reader);

    /** The frames the header says the audio lasts (a WAV's or AIFF's own count, else the
        audio stream's), where it says so without guessing from the bit rate; 0 where it
        does not. For showing progress before a pass has found the length. */
    juce::int64 statedLength() const noexcept;

    /** The reader of a stream, named name in errors, or null with one line in error.
        source must outlive the reader. */
    static std::unique_ptr<FfmpegReader> openStream (juce::InputStream& source, const juce::String& name, juce::String& error);

    /** True when a stream whose first bytes are these is in a format that is read whole
        only from a file: MP4 and its kin (M4A, MOV), whose index may come last, and MP3,
        whose gapless header the demuxer honours only in a file (from a pipe it keeps the
        encoder's padding at the end). */
    static bool needsAFile (const void* firstBytes, size_t size);

    /** The lengthInSamples of a stream: more than any stream holds. */
    static constexpr juce::int64 unknownLength = std::numeric_limits<juce::int64>::max() / 8;

    /** True once a stream's reads have reached its end. */
    bool streamEnded() const noexcept { return ended; }

    /** The frames a stream held, once it has ended. */
    juce::int64 streamLength() const noexcept { return endedAt; }

    /** Why the last read of a stream failed, naming where. */
    juce::String streamError;

    ~FfmpegReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples) override;

    /** The container's short name as FFmpeg knows it ("mp3", "ogg", "mov,mp4,m4a,3gp,3g2,mj2"). */
    juce::String containerName;

    /** The audio codec's short name ("mp3", "aac", "opus", "vorbis", "flac", "pcm_s16le"). */
    juce::String codecName;

    /** Bits per second of the audio stream where the file says (0 when it does not). */
    juce::int64 bitRate = 0;

    /** How a lossless output keeps the input's samples where --bits does not say: PCM's own
        depth, FLAC's and ALAC's 16 or 24 bits; 32-bit float for every other codec. The
        samples read are floats all the same. */
    SampleDepth sourceDepth;

    /** True for the codecs that lose information (MP3, AAC, Opus, Vorbis, ...). */
    bool lossy = false;

    /** The opened container, for copying its tags, chapters and cover art. */
    const AVFormatContext* container() const noexcept;

    struct Decoder;

private:
    FfmpegReader();

    bool restart();
    void describe (const Decoder& opened);
    bool readStream (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples);

    juce::File file;
    juce::String name; // in errors
    juce::InputStream* stream = nullptr;
    bool ended = false;
    juce::int64 endedAt = 0;
    std::unique_ptr<Decoder> decoder;
};
