// One file from input to a finished output. Every failure returns a report with one line
// naming the file; the temporary output is removed on every path that does not succeed.

#include "FileRender.h"

#include "TemporaryOutput.h"
#include "report/ClipCount.h"
#include "ride/PeakLimiter.h"
#include "report/CsvTrace.h"
#include "report/RideTrace.h"
#include "io/AtomicFileWrite.h"
#include "io/EncoderLevel.h"

#include "io/FfmpegReader.h"
#include "io/FfmpegWriter.h"
#include "ride/LoudnessMeter.h"
#include "ride/LoudnessTarget.h"
#include "io/OutputTypes.h"
#include "io/RideOutputFile.h"
#include "report/RidePlot.h"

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
constexpr int slotCount = 256;
constexpr size_t pathLength = 4096;

std::array<char[pathLength], slotCount> paths;
std::array<std::atomic<int>, slotCount> states {}; // 0 free, 1 being filled, 2 armed

extern "C" void onInterrupt (int signalNumber)
{
    for (int i = 0; i < slotCount; ++i)
        if (states[(size_t) i].load() == 2)
            ::unlink (paths[(size_t) i]);

    ::_exit (128 + signalNumber);
}

// Inputs other than the common WAV encodings are read through a memory map: if another
// program shortens such a file while it is being ridden, reading the vanished part raises
// SIGBUS. Say so, and leave nothing half-written behind.
extern "C" void onInputVanished (int signalNumber)
{
    static const char message[] = "tovel-render: an input file was shortened while it was being read; stopped, unfinished outputs removed\n";
    [[maybe_unused]] const auto written = ::write (2, message, sizeof (message) - 1);
    onInterrupt (signalNumber);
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

    action.sa_handler = onInputVanished;
    sigaction (SIGBUS, &action, nullptr);
}

int add (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();

    if (path.size() >= pathLength)
        return -1;

    for (int i = 0; i < slotCount; ++i)
    {
        int expected = 0;

        if (states[(size_t) i].compare_exchange_strong (expected, 1))
        {
            std::memcpy (paths[(size_t) i], path.c_str(), path.size() + 1);
            states[(size_t) i].store (2);
            return i;
        }
    }

    return -1;
}

void remove (int slot)
{
    if (slot >= 0 && slot < slotCount)
        states[(size_t) slot].store (0);
}
} // namespace interruptCleanup

//==============================================================================
namespace
{
juce::AudioFormatManager& formatsForThisThread()
{
    thread_local juce::AudioFormatManager formats;

    if (formats.getNumKnownFormats() == 0)
        formats.registerBasicFormats();

    return formats;
}

int bitsFor (OutputBits bits, const juce::AudioFormatReader& reader)
{
    switch (bits)
    {
        case OutputBits::int16: return 16;
        case OutputBits::int24: return 24;
        case OutputBits::float32: return 32;
        case OutputBits::sameAsInput: break;
    }

    if (const auto* decoded = dynamic_cast<const FfmpegReader*> (&reader))
        return decoded->sourceBits;

    return (int) reader.bitsPerSample;
}

/** What the report says of an encoded output: the encoder, its bit rate, a lossy input
    encoded once more, and a rate the encoder needed. */
juce::String describeEncoding (const EncodedType& type, const FfmpegWriter& encoder, const FfmpegReader* input, double inputRate)
{
    juce::String text = juce::String (type.description) + " at " + juce::String (encoder.bitRate() / 1000) + " kb/s";

    if (input != nullptr && input->lossy)
        text << ", re-encoded from lossy " << input->codecName;

    if (encoder.outputRate() != (int) inputRate)
        text << ", resampled from " << juce::String ((int) inputRate) << " to " << juce::String (encoder.outputRate()) << " Hz";

    return text;
}

/** The reader of a stream on standard input, refused as openRideInput refuses a file. */
std::unique_ptr<juce::AudioFormatReader> openStreamInput (juce::InputStream& source, const juce::File& input, juce::String& error)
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

bool learnTargetOf (const FileJob& job, FileProgress& progress, const std::atomic<bool>& cancel, float& targetDb, juce::String& error)
{
    auto& formats = formatsForThisThread();
    auto reader = openRideInput (formats, job.input, error);

    if (reader == nullptr)
        return false;

    juce::AudioBuffer<float> beat;

    if (job.beat != juce::File() && ! loadBeat (formats, job.beat, reader->sampleRate, beat, error))
    {
        error = "--beat " + error;
        return false;
    }

    progress.total = reader->lengthInSamples;
    return learnTarget (job, job.settings, *reader, job.beat != juce::File() ? &beat : nullptr, progress, cancel, targetDb, error);
}

FileReport renderFile (const FileJob& job, FileProgress& progress, const std::atomic<bool>& cancel)
{
    FileReport report;
    report.input = job.input;
    report.output = job.output;

    auto fail = [&report] (const juce::String& message)
    {
        report.ok = false;
        report.error = message;
        return report;
    };

    auto& formats = formatsForThisThread();
    juce::String error;

    // With a loudness target the measuring pass reads the whole input before anything is
    // written: it finds a decoded file's length and refuses a damaged one, so the file
    // need not be decoded once more for that when it is opened.
    const auto decodedLength = job.loudnessTarget.has_value() ? DecodedLength::foundByFirstPass : DecodedLength::foundWhenOpened;
    auto reader = job.standardInput != nullptr ? openStreamInput (*job.standardInput, job.input, error) : openRideInput (formats, job.input, error, decodedLength);

    if (reader == nullptr)
        return fail (error);

    if (auto mapped = job.standardInput != nullptr ? nullptr : mapRideInput (formats, job.input, *reader))
        reader = std::move (mapped);

    // A stream's length is known only when it ends: the ride goes on until it has.
    auto* stream = job.standardInput != nullptr ? dynamic_cast<FfmpegReader*> (reader.get()) : nullptr;
    auto* uncounted = stream == nullptr ? FfmpegReader::findingItsLength (*reader) : nullptr;

    if (stream != nullptr && (job.learn || job.loudnessTarget.has_value()))
        return fail (job.input.getFullPathName() + ": --learn and --loudness read the input twice; a stream is read once");

    const auto inputName = job.input.getFullPathName();
    const auto outputName = job.output.getFullPathName();
    auto* format = formats.findFormatForFileExtension (job.output.getFileExtension());
    const auto* encodedType = encodedTypeFor (job.output.getFileExtension());
    const auto* ffmpegInput = dynamic_cast<FfmpegReader*> (reader.get());

    if (encodedType == nullptr && (format == nullptr || ! (format->getFormatName() == "WAV file" || format->getFormatName() == "AIFF file" || format->getFormatName() == "FLAC file")))
        return fail (outputName + ": the extension names no format written here (WAV, AIFF, FLAC, MP3, M4A, Opus, Ogg)");

    const int bits = bitsFor (job.bits, *reader);

    if (encodedType == nullptr && ! format->getPossibleBitDepths().contains (bits))
        return fail (outputName + ": " + format->getFormatName() + " cannot hold " + (bits == 32 ? juce::String ("32-bit float") : juce::String (bits) + "-bit")
                     + " samples; choose another --bits");

    const int channels = (int) reader->numChannels;
    const double sampleRate = reader->sampleRate;

    juce::AudioBuffer<float> beat;

    if (job.beat != juce::File() && ! loadBeat (formats, job.beat, sampleRate, beat, error))
        return fail ("--beat " + error);

    const auto* beatBuffer = job.beat != juce::File() ? &beat : nullptr;
    const int beatChannels = beatBuffer != nullptr ? beat.getNumChannels() : 0;

    // Until the measuring pass has found an uncounted file's length, the progress shown
    // is against the length its header states.
    juce::int64 passLength = stream != nullptr ? 0 : uncounted != nullptr ? uncounted->statedLength()
                                                                          : reader->lengthInSamples;
    const int passes = (job.learn ? 2 : 1) + loudnessPasses (job);
    progress.total = passLength * passes;
    progress.done = 0;

    RideSettings settings = job.settings;

    if (job.learn)
    {
        float learnedTarget = 0.0f;

        if (! learnTarget (job, settings, *reader, beatBuffer, progress, cancel, learnedTarget, error))
            return fail (error);

        settings.targetDb = learnedTarget;
        report.learned = true;
    }

    const int bitRate = job.bitRate > 0 ? job.bitRate : ffmpegInput != nullptr && ffmpegInput->lossy ? (int) ffmpegInput->bitRate
                                                                                                     : 0;

    // --loudness: the same ride once more before it is written, measured for its gain, and
    // for a lossy output the encoder's own change of level, which the gain makes up for.
    LoudnessGain staticGain;

    if (job.loudnessTarget.has_value())
    {
        if (encodedType != nullptr)
            report.encoderLevelChangeDb = encoderLevelChangeDb (*encodedType, sampleRate, channels, bitRate);

        auto onMeasuredBlock = [&] (int pass, juce::int64 done)
        {
            progress.done.store (passLength * (passes - 1 - loudnessPasses (job) + pass) + done, std::memory_order_relaxed);
            return ! cancel.load();
        };

        if (! measureLoudnessGain (job, settings, *reader, beatBuffer, report.encoderLevelChangeDb, onMeasuredBlock, staticGain, error))
            return fail (inputName + ": " + error);

        if (uncounted != nullptr)
        {
            if (! uncounted->settleLength (error))
                return fail (error);

            passLength = uncounted->lengthInSamples;
            progress.total = passLength * passes;
        }

        report.loudnessTarget = job.loudnessTarget;
        report.truePeakCeiling = job.truePeakCeiling;
        report.loudnessGainDb = staticGain.gainDb();
        report.loudnessLimitedByTruePeak = staticGain.limitedByTruePeak();
    }

    FileRider rider;
    applyRideSettings (rider, settings);

    if (! prepareForRide (rider, channels, beatChannels, sampleRate, job.blockSize, error))
        return fail (inputName + ": " + error);

    report.targetDb = rider.parameters.value (targetIndex);
    report.seconds = stream != nullptr ? 0.0 : (double) reader->lengthInSamples / sampleRate;

    TemporaryOutput temporary (job.output);
    RideOutputFile output;
    FfmpegWriter encoder;

    const bool streamsOutput = job.standardOutput != nullptr && encodedType == nullptr && RideOutputFile::canStream (*format, bits);

    if (streamsOutput)
    {
        if (output.openStream (*format, *job.standardOutput, sampleRate, channels, bits, job.blockSize) != RideOutputFile::OpenResult::ok)
            return fail (outputName + ": " + format->getFormatName() + " cannot be written with " + juce::String (channels) + " channels at "
                         + juce::String (sampleRate) + " Hz");
    }
    else if (encodedType != nullptr)
    {
        if (! encoder.open (*encodedType, temporary.file, sampleRate, channels, bitRate, ffmpegInput != nullptr ? ffmpegInput->container() : nullptr, error))
            return fail (outputName + ": " + error);

        report.encoding = describeEncoding (*encodedType, encoder, ffmpegInput, sampleRate);
    }
    else
        switch (output.open (*format, temporary.file, sampleRate, channels, bits, reader->lengthInSamples, job.blockSize, error))
        {
            case RideOutputFile::OpenResult::ok: break;
            case RideOutputFile::OpenResult::cannotCreate: return fail (outputName + ": cannot be written (" + error + ")");
            case RideOutputFile::OpenResult::formatRefuses:
                return fail (outputName + ": " + format->getFormatName() + " cannot be written with " + juce::String (channels) + " channels at "
                             + juce::String (sampleRate) + " Hz");
        }

    LoudnessMeter inputMeter (channels, sampleRate);
    LoudnessMeter outputMeter (channels, sampleRate);
    ClipCount clips;
    const bool clipsAtFullScale = encodedType == nullptr && bits != 32;
    std::optional<PeakLimiter> limiter;

    if (job.limit.has_value())
        limiter.emplace (channels, sampleRate, *job.limit);

    // What goes into the output: measured (after the limiter), counted for clipping, written.
    auto writeOut = [&] (const juce::AudioBuffer<float>& block, int start, int numFrames)
    {
        if (job.measureLoudness && limiter.has_value())
            outputMeter.add (block, start, numFrames);

        if (clipsAtFullScale)
            clips.add (block, start, numFrames);

        return encodedType != nullptr ? encoder.write (block, start, numFrames) : output.write (block, start, numFrames);
    };
    const PeakLimiter::Sink limited = [&] (const juce::AudioBuffer<float>& block, int numFrames)
    { return writeOut (block, 0, numFrames); };

    auto sink = [&] (const juce::AudioBuffer<float>& ridden, int riddenStart, const juce::AudioBuffer<float>& input, int inputStart, int numFrames)
    {
        const auto& block = staticGain.apply (ridden, riddenStart, numFrames);
        const int start = staticGain.active() ? 0 : riddenStart;

        // Input and output are measured over the same frames of the file; side by side
        // when no limiter holds the output back.
        if (job.measureLoudness && limiter.has_value())
            inputMeter.add (input, inputStart, numFrames);
        else if (job.measureLoudness)
            LoudnessMeter::addBoth (inputMeter, input, inputStart, &outputMeter, block, start, numFrames);

        return limiter.has_value() ? limiter->process (block, start, numFrames, limited) : writeOut (block, start, numFrames);
    };

    auto onBlock = [&] (juce::int64 done)
    {
        // Only the progress bar reads it, to display: a relaxed store, not a locked one
        // after every block.
        progress.done.store (passLength * (passes - 1) + (stream != nullptr ? 0 : done), std::memory_order_relaxed);
        return ! cancel.load();
    };

    // The points go to the CSV as they come and into the plot's columns, neither of which
    // grows with the file's length.
    RideTrace trace;
    std::optional<CsvTrace> csv;

    if (job.csv != juce::File() && ! csv.emplace (job.csv).openedOk())
        return fail (job.csv.getFullPathName() + ": cannot be written");

    const RidePointSink onPoint = [&] (const RidePoint& point)
    {
        trace.add (point);

        if (csv.has_value())
            csv->add (point);
    };

    if (! rideStream (rider, *reader, beatBuffer, job.blockSize, sink, job.measureLoudness, &onPoint, onBlock, error))
    {
        return fail ((error == "stopped" || error == "the output cannot be written" ? outputName : inputName) + ": " + error);
    }

    if (limiter.has_value())
    {
        if (! limiter->finish (limited))
            return fail (outputName + ": the output cannot be written");

        report.limit = job.limit;
        report.limitedFrames = limiter->limitedFrames();
        report.limiterReductionDb = limiter->deepestReductionDb();
    }

    const juce::int64 inputLength = stream != nullptr ? stream->streamLength() : reader->lengthInSamples;

    if (inputLength == 0)
        return fail (inputName + ": holds no audio");

    if (stream != nullptr)
        report.seconds = (double) inputLength / sampleRate;

    if (encodedType == nullptr && ! output.writePending())
        return fail (outputName + ": cannot be written");

    // The finished file is read back: a short or unreadable one (a full disk, say) is a
    // failure, not an output.
    // An encoded file is not read back: the muxer reports every failed write itself.
    const bool finished = encodedType != nullptr ? encoder.finish() : output.finish();

    if (streamsOutput && ! finished)
        return fail (outputName + ": does not take the audio");

    std::unique_ptr<juce::AudioFormatReader> check (finished && encodedType == nullptr && ! streamsOutput ? format->createReaderFor (new juce::FileInputStream (temporary.file), true) : nullptr);

    if (! streamsOutput && (encodedType != nullptr ? ! finished : check == nullptr || check->lengthInSamples != inputLength))
        return fail (outputName + ": cannot be written completely (disk full?)");

    if (job.measureLoudness)
    {
        report.inputLoudness = inputMeter.integratedLoudness();
        report.inputRange = inputMeter.loudnessRange();
        // What the written file reads: the ridden samples' loudness, moved as the encoder moves it.
        report.outputLoudness = outputMeter.integratedLoudness() + report.encoderLevelChangeDb;
        report.outputRange = outputMeter.loudnessRange();
    }

    report.clippedSamples = clips.samples();
    report.clipOvershootDb = clips.worstOvershootDb();

    if (! trace.empty())
    {
        report.gainMinDb = trace.gainRange().least;
        report.gainMaxDb = trace.gainRange().most;
    }

    if (csv.has_value() && ! csv->finish (error))
        return fail (error);

    if (job.plot != juce::File())
    {
        const auto image = drawRidePlot (trace, report.seconds, report.targetDb, rider.parameters.value (floorIndex), job.input.getFileName());

        if (! writeRidePlot (job.plot, image, error))
            return fail (error);
    }

    if (streamsOutput)
        report.streamedOutput = true;
    else if (! temporary.moveTo (job.output))
        return fail (outputName + ": cannot be renamed into place");

    report.ok = true;
    return report;
}
