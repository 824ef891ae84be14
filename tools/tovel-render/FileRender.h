#pragma once

#include "ride/RideRenderer.h"

#include <atomic>
#include <cmath>
#include <optional>
#include <ostream>

/** What one file's render is asked to do. */
struct FileJob
{
    juce::File input;
    juce::File output;
    juce::File csv;  // may be empty
    juce::File plot; // may be empty
    juce::File beat; // may be empty
    RideSettings settings;
    OutputBits bits = OutputBits::sameAsInput;
    bool learn = false;
    bool measureLoudness = true; // off when no report is shown, which saves its meters
    int blockSize = 512;
    int bitRate = 0;                            // of a lossy output; 0: the input's when it is lossy, else the type's default
    std::optional<double> loudnessTarget;       // LUFS
    double truePeakCeiling = -1.0;              // dBTP
    std::optional<double> limit;                // the limiter's ceiling in dBTP; none: no limiter
    juce::InputStream* standardInput = nullptr; // when set, input names it: read as a stream, once, in one pass
    std::ostream* standardOutput = nullptr;     // when set, output names it: a WAV streams there, anything else is written to output
};

/** What came of it. Loudness values are -infinity when nothing was above the gate. */
struct FileReport
{
    juce::File input;
    juce::File output;
    bool ok = false;
    juce::String error;
    double seconds = 0.0;
    double inputLoudness = -HUGE_VAL;
    double inputRange = 0.0;
    double outputLoudness = -HUGE_VAL;
    double outputRange = 0.0;
    float gainMinDb = 0.0f;
    float gainMaxDb = 0.0f;
    float targetDb = 0.0f;
    bool learned = false;
    juce::String encoding; // of a lossy output: encoder, bit rate, re-encoding, resampling
    std::optional<double> loudnessTarget;
    double truePeakCeiling = -1.0;
    double loudnessGainDb = 0.0;
    double encoderLevelChangeDb = 0.0; // of a lossy output with a loudness target, in the gain and the output's reading
    bool loudnessLimitedByTruePeak = false;
    std::optional<double> limit;     // the limiter's ceiling, when one was used
    juce::int64 limitedFrames = 0;   // frames whose gain the limiter lowered
    double limiterReductionDb = 0.0; // the most it lowered one
    juce::int64 clippedSamples = 0;  // samples beyond full scale, clipped by an integer output
    double clipOvershootDb = 0.0;    // the worst of them over full scale
    bool streamedOutput = false;     // written to the job's standardOutput, not to its output file
};

/** Live progress of one file, read by the progress display. */
struct FileProgress
{
    std::atomic<juce::int64> done { 0 };
    std::atomic<juce::int64> total { 0 };
};

/** Rides one file. The output is written to a temporary file in the output's folder and
    renamed over the output only when everything succeeded, so a failure leaves nothing. */
FileReport renderFile (const FileJob& job, FileProgress& progress, const std::atomic<bool>& cancel);

/** Only the Learn pass of a job over its input (and beat): the Target that the Learn
    button would set from that file with the job's settings. False with one line in
    error when the file cannot be read or has less than 6 s of voice. */
bool learnTargetOf (const FileJob& job, FileProgress& progress, const std::atomic<bool>& cancel, float& targetDb, juce::String& error);

/** The default output of an input: NAME.ridden.EXT beside it. */
juce::File defaultOutputFor (const juce::File& input);

/** Temporary files still being written; removed by installInterruptCleanup's handler. */
namespace interruptCleanup
{
void install();
int add (const juce::File& file);
void remove (int slot);
} // namespace interruptCleanup
