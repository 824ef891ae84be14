#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

struct AVFormatContext;

/** Any audio file, or the audio track of a video file, that Debian's FFmpeg libraries
    read: decoded in order, converted to float at the file's own rate and channels.

    The length is what the decoder delivers, with the encoder delay and padding taken off
    as the demuxer and decoder state them. It is found when the file is opened, by
    decoding it once: that also proves the whole file readable before anything is written,
    so a damaged or truncated file is refused up front. Reading backwards decodes again
    from the start. */
class FfmpegReader final : public juce::AudioFormatReader
{
public:
    /** The reader of file, or null with one line naming the file in error. */
    static std::unique_ptr<FfmpegReader> open (const juce::File& file, juce::String& error);

    ~FfmpegReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples) override;

    /** The container's short name as FFmpeg knows it ("mp3", "ogg", "mov,mp4,m4a,3gp,3g2,mj2"). */
    juce::String containerName;

    /** The audio codec's short name ("mp3", "aac", "opus", "vorbis", "flac", "pcm_s16le"). */
    juce::String codecName;

    /** Bits per second of the audio stream where the file says (0 when it does not). */
    juce::int64 bitRate = 0;

    /** True for the codecs that lose information (MP3, AAC, Opus, Vorbis, ...). */
    bool lossy = false;

    /** The opened container, for copying its tags, chapters and cover art. */
    const AVFormatContext* container() const noexcept;

    struct Decoder;

private:
    FfmpegReader();

    bool restart();

    juce::File file;
    std::unique_ptr<Decoder> decoder;
};
