#pragma once

#include "OutputTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <ostream>

struct AVFormatContext;

/** The ridden output encoded through libavcodec and written by libavformat's muxer: every
    type tovel-render writes (WAV, AIFF, FLAC, ALAC, MP3, AAC, Opus, Vorbis). A rate the
    encoder cannot take is converted by libswresample on the way out. The muxer records a
    lossy encoder's delay and padding as its format does (LAME header, edit list, pre-skip
    and end granule), so a decoder gives back exactly the frames written, in place.

    The ride's floats are converted to the output's samples once, by libswresample, and
    clipped at full scale, without dither (as before: a recording's own noise floor lies
    far above a 16-bit step, and an undithered file is the same on every run). 16-bit
    samples are rounded to the nearest step; 24-bit ones are the top bits of the rounded
    32-bit value, as the PCM encoders take them. */
class FfmpegWriter final
{
public:
    FfmpegWriter();
    ~FfmpegWriter();

    /** Opens file for the type, its samples of depth where the type is lossless. bitRate 0
        takes the type's default. Tags, chapters and cover art are copied from tagsFrom
        when it is not null. False with the reason in error. */
    bool open (const EncodedType& type, SampleDepth depth, const juce::File& file, double sampleRate, int channels, int bitRate, const AVFormatContext* tagsFrom, juce::String& error);

    /** The same written to out as the ride goes, for a type whose muxer never goes back
        (WAV, its sizes left at 0xFFFFFFFF as for any WAV of unknown length). */
    bool openStream (const EncodedType& type, SampleDepth depth, std::ostream& out, double sampleRate, int channels, const AVFormatContext* tagsFrom, juce::String& error);

    /** Encodes numFrames frames of block from frame start. */
    bool write (const juce::AudioBuffer<float>& block, int start, int numFrames);

    /** Encodes what is left, writes the trailer and closes the file: false when any of it failed. */
    bool finish();

    /** Why a write or finish failed, for the output's one line ("the disk is full"). */
    juce::String failure() const;

    /** The rate of the file written; the input's unless the encoder cannot take it. */
    int outputRate() const noexcept;

    /** The bit rate asked of the encoder. */
    int bitRate() const noexcept;

    struct Encoder;

private:
    std::unique_ptr<Encoder> encoder;
};
