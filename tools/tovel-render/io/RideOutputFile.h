#pragma once

#include "PcmCodec.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <ostream>
#include <vector>

/** The ridden output as it is written to its (temporary) file, in large pieces.

    A WAV file of 16 or 24-bit integer or 32-bit float samples is written straight to the
    file: the header the format's writer writes for the whole length, then the samples
    encoded in one step. Every other output goes through the format's writer. The bytes
    are the same either way. */
class RideOutputFile final
{
public:
    enum class OpenResult
    {
        ok,
        cannotCreate, // the file; error holds the system's reason
        formatRefuses // the channel count or rate
    };

    /** Opens file for frames frames in all, to be written in calls of at most
        maxFramesPerCall frames. */
    OpenResult open (juce::AudioFormat& format, const juce::File& file, double sampleRate, int channels, int bits, juce::int64 frames, int maxFramesPerCall, juce::String& error);

    /** Opens a WAV stream on out for an unknown number of frames: the header the format's
        writer writes, with its two sizes at 0xFFFFFFFF as FFmpeg leaves them on a pipe, then
        the samples as they come, each piece handed on at once. Only the encodings written
        directly can stream; formatRefuses for any other. */
    OpenResult openStream (juce::AudioFormat& format, std::ostream& out, double sampleRate, int channels, int bits, int maxFramesPerCall);

    /** True when the encoding of these bits can be streamed. */
    static bool canStream (juce::AudioFormat& format, int bits);

    /** Appends numFrames frames of block from frame start. */
    bool write (const juce::AudioBuffer<float>& block, int start, int numFrames);

    /** Writes what is collected so far: false when it failed. */
    bool writePending();

    /** Writes what is left and closes the file: false when any of it failed or the file
        did not take all of it. */
    bool finish();

private:
    OpenResult openDirect (juce::AudioFormat& format, std::unique_ptr<juce::OutputStream> stream, double sampleRate, int bits, juce::int64 frames, int maxFramesPerCall, int pieceBytes);

    std::unique_ptr<juce::OutputStream> directStream; // the direct WAV path
    juce::FileOutputStream* directFile = nullptr;     // directStream when it writes a file
    std::unique_ptr<juce::AudioFormatWriter> writer;  // the writer's path
    juce::FileOutputStream* writerStream = nullptr;   // owned by writer
    PcmEncoding encoding = PcmEncoding::none;
    bool floatWriter = false;
    int channels = 0;
    int capacity = 0; // frames
    int pendingFrames = 0;
    juce::int64 headerBytes = 0;
    juce::int64 bytesWritten = 0; // the direct path's whole file so far
    juce::File outputFile;
    std::vector<char> pendingBytes;  // direct path
    std::vector<int> pendingSamples; // writer's path: one row of capacity per channel
    bool failed = false;
};
