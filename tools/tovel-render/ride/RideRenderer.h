#pragma once

#include "io/FfmpegReader.h"
#include "options/RenderOptions.h"
#include "ride/FileRider.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>
#include <vector>

/** One history point of a ridden file, at its position in the input. */
struct RidePoint
{
    double time; // seconds from the start of the input
    float inDb;
    float outDb;
    float gainDb;
    bool active;
};

/** What a fresh rider is given before a pass, applied in this order: saved state,
    preset, single parameters, and a Target found by Learn. */
struct RideSettings
{
    juce::MemoryBlock state;
    int presetIndex = -1;
    std::vector<ParameterSetting> settings;
    std::optional<float> targetDb;
};

void applyRideSettings (FileRider& rider, const RideSettings& settings);

/** Prepares the rider for mono or stereo vocal and a mono, stereo or no beat. False with
    an error when the layout is refused. */
bool prepareForRide (FileRider& rider, int vocalChannels, int beatChannels, double sampleRate, int blockSize, juce::String& error);

/** Receives the aligned output: numFrames frames of output from frame outputStart, and
    the input frames they were made from, in input from frame inputStart. */
using RideSink = std::function<bool (const juce::AudioBuffer<float>& output, int outputStart, const juce::AudioBuffer<float>& input, int inputStart, int numFrames)>;

/** Given each history point inside the input, in order. */
using RidePointSink = std::function<void (const RidePoint&)>;

/** Called after each block with the input frames consumed so far; false stops the pass. */
using RideProgress = std::function<bool (juce::int64 framesDone)>;

/** Rides a whole stream through a prepared rider in blocks of blockSize, running the
    timer's work after every block as the plug-in's message thread would. The lookahead is
    compensated: the first getLatencySamples() output frames are dropped and the same number
    of zeros flushes the end, so the sink receives exactly the input's length, aligned.
    beat (may be null) is read from frame 0 and is silent past its end. The history points
    inside the input are given to trace when it is not null. The sink is given the
    input frames only when sinkReadsInput is set; otherwise its input is an empty buffer.
    A vocal of unknown length (a stream, or a file opened uncounted) is ridden until a read
    reaches its end; the pass then ends as it would have with that length known.
    Returns false when the sink fails, progress stops the pass, or the input cannot be read. */
bool rideStream (FileRider& rider, juce::AudioFormatReader& vocal, const juce::AudioBuffer<float>* beat, int blockSize, const RideSink& sink, bool sinkReadsInput, const RidePointSink* trace, const RideProgress& progress, juce::String& error);

/** Loads a beat file for the sidechain at the given rate, resampled when its own rate
    differs. Mono or stereo only. */
bool loadBeat (const juce::File& file, double sampleRate, juce::AudioBuffer<float>& beat, juce::String& error);

/** When an input gets its length: when it is opened, by a decoding run that also refuses a
    damaged file up front (a beat, held whole); or at the end of the first pass over it,
    which saves the run (the vocal, whose output is only renamed into place once the pass
    has found it whole). The pass must then end with FfmpegReader::settleLength(), which
    refuses a file cut short by the same rule as a stream. */
enum class DecodedLength
{
    foundWhenOpened,
    foundByFirstPass
};

/** A reader of file, decoded through FFmpeg whatever its format. Null with an error
    naming the file. */
std::unique_ptr<FfmpegReader> openRideInput (const juce::File& file, juce::String& error, DecodedLength decodedLength = DecodedLength::foundWhenOpened);
