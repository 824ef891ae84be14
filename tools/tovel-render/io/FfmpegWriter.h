#pragma once

#include "OutputTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

struct AVFormatContext;

/** The ridden output encoded through libavcodec and written by libavformat's muxer: MP3,
    AAC in MP4, Opus or Vorbis in Ogg. A rate the encoder cannot take is converted by
    libswresample on the way out. The muxer records the encoder's delay and padding as
    its format does (LAME header, edit list, pre-skip and end granule), so a decoder
    gives back exactly the frames written, in place. */
class FfmpegWriter final
{
public:
    FfmpegWriter();
    ~FfmpegWriter();

    /** Opens file for the type. bitRate 0 takes the type's default. Tags, chapters and
        cover art are copied from tagsFrom when it is not null. False with the reason in
        error. */
    bool open (const EncodedType& type, const juce::File& file, double sampleRate, int channels, int bitRate, const AVFormatContext* tagsFrom, juce::String& error);

    /** Encodes numFrames frames of block from frame start. */
    bool write (const juce::AudioBuffer<float>& block, int start, int numFrames);

    /** Encodes what is left, writes the trailer and closes the file: false when any of it failed. */
    bool finish();

    /** The rate of the file written; the input's unless the encoder cannot take it. */
    int outputRate() const noexcept;

    /** The bit rate asked of the encoder. */
    int bitRate() const noexcept;

    struct Encoder;

private:
    std::unique_ptr<Encoder> encoder;
};
