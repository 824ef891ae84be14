// One file from input to a finished output. Every failure returns a report with one line
// naming the file; the temporary output is removed on every path that does not succeed.

#include "FileRender.h"

#include "TemporaryOutput.h"
#include "report/SideFiles.h"
#include "ride/OutputStage.h"
#include "io/AtomicFileWrite.h"
#include "io/EncoderLevel.h"

#include "io/FfmpegReader.h"
#include "io/FfmpegWriter.h"
#include "ride/LoudnessTarget.h"
#include "io/OutputTypes.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

//==============================================================================
namespace interruptCleanup
{
namespace
{
// The temporary outputs to remove on a signal are kept in fixed static arrays, because a signal
// handler must not allocate memory or wait for a lock. Threads claim and release slots through the
// atomic states, and the handler reads just those marked 2.
constexpr int slotCount = 256;
constexpr size_t pathLength = 4096;

std::array<char[pathLength], slotCount> paths;
std::array<std::atomic<int>, slotCount> states {}; // 0 free, 1 being filled, 2 armed

// Ending with _exit skips destructors, so this loop does the removal TemporaryOutput would have
// done. The exit status follows the shell's convention: SIGINT, signal 2, gives 130.
extern "C" void onInterrupt (int signalNumber)
{
    for (int i = 0; i < slotCount; ++i)
        if (states[(size_t) i].load() == 2)
            ::unlink (paths[(size_t) i]);

    ::_exit (128 + signalNumber);
}

} // namespace

void install()
{
    struct sigaction action
    {
    };
    action.sa_handler = onInterrupt;
    sigemptyset (&action.sa_mask);
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGHUP, &action, nullptr);

    // The program reading standard output has gone: stop as it would stop us, without
    // leaving the copy of standard input behind.
    sigaction (SIGPIPE, &action, nullptr);
}

// Returns the slot to hand to remove later, or -1 when the path is too long or the table is full.
// In that case an interrupt leaves the file behind, but rendering is unaffected.
int add (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();

    // The terminating zero needs a byte too: a path of 4095 bytes fits, one of 4096 does not.
    if (path.size() >= pathLength)
        return -1;

    for (int i = 0; i < slotCount; ++i)
    {
        // Reset for each slot, because a failed exchange overwrites it with the state it found.
        int expected = 0;

        if (states[(size_t) i].compare_exchange_strong (expected, 1))
        {
            std::memcpy (paths[(size_t) i], path.c_str(), path.size() + 1);
            // Armed after the copy is complete, so the handler cannot unlink a half-written path.
            states[(size_t) i].store (2);
            return i;
        }
    }

    return -1;
}

// Accepts the -1 that add returns on failure.
void remove (int slot)
{
    if (slot >= 0 && slot < slotCount)
        states[(size_t) slot].store (0);
}
} // namespace interruptCleanup

//==============================================================================
namespace
{
SampleDepth depthFor (OutputBits bits, const FfmpegReader& reader, const EncodedType& type)
{
    switch (bits)
    {
        case OutputBits::int16: return { 16, false };
        case OutputBits::int24: return { 24, false };
        case OutputBits::float32: return { 32, true };
        case OutputBits::sameAsInput: break;
    }

    return depthKeptBy (type, reader.sourceDepth);
}

/** What the report says of an encoded output: the encoder, its bit rate, a lossy input
    encoded once more, and a rate the encoder needed. */
juce::String describeEncoding (const EncodedType& type, const FfmpegWriter& encoder, const FfmpegReader* input, double inputRate)
{
    // Integer division: 128000 is shown as 128 kb/s.
    juce::String text = juce::String (type.description) + " at " + juce::String (encoder.bitRate() / 1000) + " kb/s";

    if (input != nullptr && input->lossy)
        text << ", re-encoded from lossy " << input->codecName;

    // Compares whole hertz, since the encoder was opened with the rate cut to an int.
    if (encoder.outputRate() != (int) inputRate)
        text << ", resampled from " << juce::String ((int) inputRate) << " to " << juce::String (encoder.outputRate()) << " Hz";

    return text;
}

/** The reader of a stream on standard input, refused as openRideInput refuses a file. */
std::unique_ptr<FfmpegReader> openStreamInput (juce::InputStream& source, const juce::File& input, juce::String& error)
{
    const auto name = input.getFullPathName();
    auto reader = FfmpegReader::openStream (source, name, error);

    if (reader == nullptr)
        return nullptr;

    if (reader->numChannels < 1 || reader->numChannels > 2)
        error = name + ": has " + juce::String (reader->numChannels) + " channels; only mono and stereo files are ridden";
    else if (! (reader->sampleRate >= 8000.0 && reader->sampleRate <= 768000.0))
        error = name + ": sample rate " + juce::String (reader->sampleRate) + " Hz is outside 8000 .. 768000 Hz";
    else
        return reader;

    return nullptr;
}

} // namespace

// For example, song.wav becomes song.ridden followed by the extension outputExtensionFor picks, in
// the same folder.
juce::File defaultOutputFor (const juce::File& input)
{
    return input.getSiblingFile (input.getFileNameWithoutExtension() + ".ridden" + outputExtensionFor (input));
}

namespace
{
// Learn: a first pass from the given settings with Learn started before the first
// block. As soon as the timer's work has applied the result (clamped to the Target's
// range) the pass stops; the real pass then starts from a fresh rider with the same
// settings and that Target.
bool learnTarget (const FileJob& job, const RideSettings& settings, juce::AudioFormatReader& reader, const juce::AudioBuffer<float>* beatBuffer,
                  FileProgress& progress, const std::atomic<bool>& cancel, float& targetDb, juce::String& error)
{
    const auto inputName = job.input.getFullPathName();
    const int beatChannels = beatBuffer != nullptr ? beatBuffer->getNumChannels() : 0;
    const double sampleRate = reader.sampleRate;
    FileRider learner;
    applyRideSettings (learner, settings);

    if (! prepareForRide (learner, (int) reader.numChannels, beatChannels, sampleRate, job.blockSize, error))
    {
        error = inputName + ": " + error;
        return false;
    }

    learner.startLearn();
    bool learned = false;

    auto onBlock = [&] (juce::int64 done)
    {
        progress.done.store (done, std::memory_order_relaxed);
        learned = learned || ! learner.isLearning();
        return ! learned && ! cancel.load();
    };

    const bool rodeToTheEnd = rideStream (learner, reader, beatBuffer, job.blockSize, {}, false, nullptr, onBlock, error);

    if (cancel.load())
    {
        error = inputName + ": stopped";
        return false;
    }

    if (! learned)
    {
        // A file whose damage is found only as it is read (one opened uncounted) fails
        // here, and one cut short is refused as such rather than as too short to learn from.
        if (! rodeToTheEnd)
        {
            error = inputName + ": " + error;
            return false;
        }

        if (auto* uncounted = FfmpegReader::findingItsLength (reader); uncounted != nullptr && ! uncounted->settleLength (error))
            return false;

        const double voiced = learner.learnedVoiceSeconds();
        error = inputName + ": --learn needs 6 s of voice above Ignore Below (" + juce::String (learner.parameters.value (floorIndex), 1)
                + " dB); the file has " + juce::String (voiced, 1) + " s";
        return false;
    }

    targetDb = learner.parameters.value (targetIndex);
    return true;
}
} // namespace

namespace
{
/** --loudness: the ride measured for its static gain (through the limiter too with
    --limit), and for a lossy output the encoder's own change of level, which the gain
    makes up for; the figures go into the report. False with one line in error. */
bool findLoudnessGain (const FileJob& job, const RideSettings& settings, FfmpegReader& reader, const juce::AudioBuffer<float>* beat, const EncodedType& type,
                       int bitRate, const std::function<bool (int, juce::int64)>& onBlock, LoudnessGain& gain, FileReport& report, juce::String& error)
{
    if (type.lossy())
        report.encoderLevelChangeDb = encoderLevelChangeDb (type, reader.sampleRate, (int) reader.numChannels, bitRate);

    if (! measureLoudnessGain (job, settings, reader, beat, report.encoderLevelChangeDb, onBlock, gain, error))
        return false;

    report.loudnessTarget = job.loudnessTarget;
    report.truePeakCeiling = job.truePeakCeiling;
    report.loudnessGainDb = gain.gainDb();
    report.loudnessLimitedByTruePeak = gain.limitedByTruePeak();
    return true;
}
} // namespace

bool learnTargetOf (const FileJob& job, FileProgress& progress, const std::atomic<bool>& cancel, float& targetDb, juce::String& error)
{
    auto reader = openRideInput (job.input, error, DecodedLength::foundByFirstPass);

    if (reader == nullptr)
        return false;

    juce::AudioBuffer<float> beat;

    if (job.beat != juce::File() && ! loadBeat (job.beat, reader->sampleRate, beat, error))
    {
        error = "--beat " + error;
        return false;
    }

    progress.total = reader->statedLength();
    return learnTarget (job, job.settings, *reader, job.beat != juce::File() ? &beat : nullptr, progress, cancel, targetDb, error);
}

namespace
{
/** One file's render in the order it happens: the input opened and checked, the output's
    format chosen, the beat loaded, the Target learned and the loudness gain measured when
    asked, the output opened, the ride written through it and everything put into place.
    Each step returns false with its one line in the report. */
class FileRenderRun final
{
public:
    FileRenderRun (const FileJob& jobToRender, FileProgress& progressToShow, const std::atomic<bool>& cancelFlag)
        : job (jobToRender), progress (progressToShow), cancel (cancelFlag), inputName (job.input.getFullPathName()),
          outputName (job.output.getFullPathName()), settings (job.settings)
    {
        report.input = job.input;
        report.output = job.output;
    }

    FileReport run()
    {
        report.ok = openInput() && chooseOutputFormat() && loadBeatWhenGiven() && learnWhenAsked() && measureLoudnessWhenAsked()
                    && prepareRider() && openOutput() && rideIntoOutput() && putIntoPlace();
        return report;
    }

private:
    bool fail (const juce::String& message)
    {
        report.error = message;
        return false;
    }

    // The input's length is found by the first pass over it, which also refuses a damaged
    // or truncated input, before the output is renamed into place: one reading, and the
    // same rule for a file and a stream.
    bool openInput()
    {
        reader = job.standardInput != nullptr ? openStreamInput (*job.standardInput, job.input, error)
                                              : openRideInput (job.input, error, DecodedLength::foundByFirstPass);

        if (reader == nullptr)
            return fail (error);

        // A stream's length is known only when it ends: the ride goes on until it has.
        stream = job.standardInput != nullptr ? reader.get() : nullptr;
        uncounted = stream == nullptr ? FfmpegReader::findingItsLength (*reader) : nullptr;

        if (stream != nullptr && (job.learn || job.loudnessTarget.has_value()))
            return fail (inputName + ": --learn and --loudness read the input twice; a stream is read once");

        return true;
    }

    bool chooseOutputFormat()
    {
        encodedType = encodedTypeFor (job.output.getFileExtension(), reader->codecName);

        if (encodedType == nullptr)
            return fail (outputName + ": the extension names no format written here (WAV, AIFF, FLAC, MP3, M4A, Opus, Ogg)");

        depth = depthFor (job.bits, *reader, *encodedType);

        if (const auto refusal = depthRefusal (*encodedType, depth); refusal.isNotEmpty())
            return fail (outputName + ": " + refusal);

        bitRate = job.bitRate > 0 ? job.bitRate : reader->lossy ? (int) reader->bitRate
                                                                : 0;
        return true;
    }

    bool loadBeatWhenGiven()
    {
        if (job.beat != juce::File())
        {
            if (! loadBeat (job.beat, reader->sampleRate, beat, error))
                return fail ("--beat " + error);

            beatBuffer = &beat;
        }

        // Until the measuring pass has found an uncounted file's length, the progress shown
        // is against the length its header states.
        passLength = stream != nullptr ? 0 : uncounted != nullptr ? uncounted->statedLength()
                                                                  : reader->lengthInSamples;
        passes = (job.learn ? 2 : 1) + loudnessPasses (job);
        progress.total = passLength * passes;
        progress.done = 0;
        return true;
    }

    bool learnWhenAsked()
    {
        if (! job.learn)
            return true;

        float learnedTarget = 0.0f;

        if (! learnTarget (job, settings, *reader, beatBuffer, progress, cancel, learnedTarget, error))
            return fail (error);

        settings.targetDb = learnedTarget;
        report.learned = true;
        return true;
    }

    // --loudness: the same ride once more before it is written, measured for its gain.
    bool measureLoudnessWhenAsked()
    {
        if (! job.loudnessTarget.has_value())
            return true;

        auto onMeasuredBlock = [this] (int pass, juce::int64 done)
        {
            progress.done.store (passLength * (passes - 1 - loudnessPasses (job) + pass) + done, std::memory_order_relaxed);
            return ! cancel.load();
        };

        if (! findLoudnessGain (job, settings, *reader, beatBuffer, *encodedType, bitRate, onMeasuredBlock, staticGain, report, error))
            return fail (inputName + ": " + error);

        if (uncounted != nullptr)
        {
            if (! uncounted->settleLength (error))
                return fail (error);

            passLength = uncounted->lengthInSamples;
            progress.total = passLength * passes;
        }

        return true;
    }

    bool prepareRider()
    {
        applyRideSettings (rider, settings);
        const int beatChannels = beatBuffer != nullptr ? beat.getNumChannels() : 0;

        if (! prepareForRide (rider, (int) reader->numChannels, beatChannels, reader->sampleRate, job.blockSize, error))
            return fail (inputName + ": " + error);

        report.targetDb = rider.parameters.value (targetIndex);
        report.seconds = uncounted != nullptr ? (double) uncounted->statedLength() / reader->sampleRate : 0.0;
        return true;
    }

    // A WAV streams to standard output as it is ridden; any other type is written whole first.
    bool openOutput()
    {
        const int channels = (int) reader->numChannels;
        const double sampleRate = reader->sampleRate;
        temporary.emplace (job.output);
        streamsOutput = job.standardOutput != nullptr && juce::String (encodedType->muxer) == "wav";

        const bool opened = streamsOutput ? encoder.openStream (*encodedType, depth, *job.standardOutput, sampleRate, channels, reader->container(), error)
                                          : encoder.open (*encodedType, depth, temporary->file, sampleRate, channels, bitRate, reader->container(), error);

        if (! opened)
            return fail (outputName + ": " + error);

        if (encodedType->lossy())
            report.encoding = describeEncoding (*encodedType, encoder, reader.get(), sampleRate);

        output.emplace (job, channels, sampleRate, staticGain, ! encodedType->lossy() && ! depth.floating,
                        [this] (const juce::AudioBuffer<float>& block, int start, int numFrames)
                        { return encoder.write (block, start, numFrames); });

        // The points go to the CSV as they come and into the plot's columns, neither of
        // which grows with the file's length.
        if (error = sideFiles.open (job); error.isNotEmpty())
            return fail (error);

        return true;
    }

    bool rideIntoOutput()
    {
        auto sink = [this] (const juce::AudioBuffer<float>& ridden, int riddenStart, const juce::AudioBuffer<float>& input, int inputStart, int numFrames)
        { return output->take (ridden, riddenStart, input, inputStart, numFrames); };

        auto onBlock = [this] (juce::int64 done)
        {
            // Only the progress bar reads it, to display: a relaxed store, not a locked one
            // after every block.
            progress.done.store (passLength * (passes - 1) + (stream != nullptr ? 0 : done), std::memory_order_relaxed);
            return ! cancel.load();
        };

        const RidePointSink onPoint = [this] (const RidePoint& point)
        { sideFiles.add (point); };

        if (! rideStream (rider, *reader, beatBuffer, job.blockSize, sink, job.measureLoudness, &onPoint, onBlock, error))
        {
            if (error == "the output cannot be written")
                error = encoder.failure();

            return fail ((error == "stopped" || encoder.failure() == error ? outputName : inputName) + ": " + error);
        }

        if (! output->finish())
            return fail (outputName + ": " + encoder.failure());

        // A truncated input is refused here, by the same rule from a file and a stream.
        if (FfmpegReader::findingItsLength (*reader) != nullptr && ! reader->settleLength (error))
            return fail (error);

        const juce::int64 inputLength = stream != nullptr ? stream->streamLength() : reader->lengthInSamples;
        report.seconds = (double) inputLength / reader->sampleRate;
        return true;
    }

    bool putIntoPlace()
    {
        // The muxer reports every failed write itself (a full disk, say).
        if (! encoder.finish())
            return fail (outputName + ": " + (streamsOutput ? juce::String ("does not take the audio") : encoder.failure()));

        report.limit = job.limit;
        output->fillReport (report, report.encoderLevelChangeDb);

        if (error = sideFiles.finish (job, report, rider.parameters.value (floorIndex)); error.isNotEmpty())
            return fail (error);

        if (streamsOutput)
            report.streamedOutput = true;
        else if (! temporary->moveTo (job.output))
            return fail (outputName + ": cannot be renamed into place");

        return true;
    }

    const FileJob& job;
    FileProgress& progress;
    const std::atomic<bool>& cancel;
    const juce::String inputName, outputName;
    FileReport report;
    juce::String error;

    // Declared in the order they come into use, so they go in the reverse: the writer
    // before the temporary file it writes, which is removed unless it was moved into place.
    std::unique_ptr<FfmpegReader> reader;
    FfmpegReader* stream = nullptr;
    FfmpegReader* uncounted = nullptr;
    const EncodedType* encodedType = nullptr;
    SampleDepth depth;
    int bitRate = 0;
    juce::AudioBuffer<float> beat;
    const juce::AudioBuffer<float>* beatBuffer = nullptr;
    juce::int64 passLength = 0;
    int passes = 1;
    RideSettings settings;
    LoudnessGain staticGain;
    FileRider rider;
    std::optional<TemporaryOutput> temporary;
    FfmpegWriter encoder;
    bool streamsOutput = false;
    std::optional<OutputStage> output;
    SideFiles sideFiles;
};
} // namespace

FileReport renderFile (const FileJob& job, FileProgress& progress, const std::atomic<bool>& cancel)
{
    return FileRenderRun (job, progress, cancel).run();
}
