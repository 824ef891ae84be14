// The batch around the single-file render: output names, refusals, the worker threads,
// the progress display and the report.

#include "RenderApp.h"

#include "io/AtomicFileWrite.h"
#include "FileRender.h"
#include "io/OutputTypes.h"
#include "report/ProgressBar.h"
#include "report/RenderReport.h"
#include "options/RunInputs.h"
#include "StateFile.h"
#include "io/StaleTemporaries.h"
#include "io/StandardStreams.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

namespace
{
/** --save-preset: the settings the options give (with --learn, the Target learned from
    the one input) written as a VST3 preset; nothing is ridden. */
int savePreset (const RenderOptions& options, RideSettings settings, std::ostream& out, std::ostream& err)
{
    const auto presetFile = fileFromArgument (options.presetFile);
    auto fail = [&err] (int status, const juce::String& message)
    {
        err << "tovel-render: " << message << "\n";
        return status;
    };

    if (presetFile.isDirectory())
        return fail (2, "--save-preset " + presetFile.getFullPathName() + ": is a folder");

    if (presetFile.exists() && ! options.force)
        return fail (2, "--save-preset " + presetFile.getFullPathName() + ": exists; use --force to replace it");

    if (! presetFile.getParentDirectory().isDirectory())
        return fail (2, "--save-preset " + presetFile.getFullPathName() + ": the folder does not exist");

    if (options.learn)
    {
        FileJob job;
        job.input = fileFromArgument (options.inputs.front());
        job.settings = settings;
        job.blockSize = options.blockSize;

        if (options.beatFile.isNotEmpty())
            job.beat = fileFromArgument (options.beatFile);

        FileProgress progress;
        const std::atomic<bool> cancel { false };
        float targetDb = 0.0f;
        juce::String error;

        if (! learnTargetOf (job, progress, cancel, targetDb, error))
            return fail (1, error);

        settings.targetDb = targetDb;
    }

    FileRider rider;
    applyRideSettings (rider, settings);
    const auto preset = makeTovelPreset (rider.parameters.saveState());
    juce::String error;

    if (! writeFileAtomically (
            presetFile, [&preset] (juce::OutputStream& stream)
            { return stream.write (preset.getData(), preset.getSize()); },
            "the preset cannot be written", error))
        return fail (1, "--save-preset " + error);

    if (! options.quiet)
        out << "Preset written: " << presetFile.getFullPathName() << " (target " << juce::String (rider.parameters.value (targetIndex), 1) << " dB)\n";

    return 0;
}

/** A name whose extension is a type the tool writes. */
bool namesAnAudioFile (const juce::File& file)
{
    const auto extension = file.getFileExtension().fromFirstOccurrenceOf (".", false, false);
    return extension.isNotEmpty() && (isPcmOutputExtension (extension) || encodedTypeFor (extension) != nullptr);
}

} // namespace

int runRenderCommand (const std::vector<juce::String>& arguments, std::ostream& out, std::ostream& err, bool terminal)
{
    const auto parsed = parseRenderArguments (arguments);

    auto usageError = [&err] (const juce::String& message)
    {
        err << "tovel-render: " << message << "\n";
        return 2;
    };

    if (! parsed.ok())
        return usageError (parsed.error);

    auto options = parsed.options;
    const RunInputs runInputs (options);
    const auto sideOutputOverInput = runInputs.refuseSideOutputs (options);

    if (options.help)
    {
        out << renderUsageText();
        return 0;
    }

    if (options.version)
    {
        out << "tovel-render " << TOVEL_RENDER_VERSION << "\n";
        return 0;
    }

    if (sideOutputOverInput.isNotEmpty())
        return usageError (sideOutputOverInput);

    StandardStreams standardStreams;
    juce::String streamError;

    if (! standardStreams.open (options, streamError))
        return usageError (streamError);

    RideSettings settings;
    settings.presetIndex = options.presetIndex;
    settings.settings = options.settings;

    if (options.stateFile.isNotEmpty())
    {
        const auto stateFile = fileFromArgument (options.stateFile);

        if (! stateFile.existsAsFile())
            return usageError ("--state " + stateFile.getFullPathName() + ": no such file");

        juce::MemoryBlock bytes;
        StateFileKind kind;
        juce::String error;

        if (! stateFile.loadFileAsData (bytes))
            return usageError ("--state " + stateFile.getFullPathName() + ": cannot be read");

        if (! extractState (bytes, settings.state, kind, error))
            return usageError ("--state " + stateFile.getFullPathName() + ": " + error);
    }

    if (options.presetFile.isNotEmpty())
        return savePreset (options, settings, out, err);

    juce::File beatFile;

    if (options.beatFile.isNotEmpty())
    {
        beatFile = fileFromArgument (options.beatFile);
        juce::String error;

        if (openRideInput (beatFile, error) == nullptr)
            return usageError ("--beat " + error);
    }

    // Where each file goes. -o names a folder when it is one, ends with a slash, or when
    // there are several inputs; otherwise it names the single output file.
    juce::File outputFolder;
    juce::File outputFile;

    if (options.output.isNotEmpty())
    {
        const auto target = fileFromArgument (options.output);

        if (target.isDirectory() || options.output.endsWithChar ('/') || options.inputs.size() > 1)
        {
            if (target.existsAsFile())
                return usageError ("-o " + target.getFullPathName() + ": is a file; several inputs need a folder");

            // "-o out.wav" for several inputs is a mistake, not a folder to be made.
            if (! target.isDirectory() && ! options.output.endsWithChar ('/') && namesAnAudioFile (target))
                return usageError ("-o " + target.getFullPathName() + ": names one file; several inputs need a folder (end it with / to make one)");

            if (! target.isDirectory() && target.createDirectory().failed())
                return usageError ("-o " + target.getFullPathName() + ": the folder cannot be created");

            outputFolder = target;
        }
        else
        {
            outputFile = target;
        }
    }

    std::vector<juce::File> inputs;

    for (const auto& name : options.inputs)
        inputs.push_back (fileFromArgument (name));

    const int count = (int) inputs.size();
    std::vector<FileJob> jobs ((size_t) count);
    std::vector<FileReport> reports ((size_t) count);
    std::vector<bool> refused ((size_t) count, false);

    for (int i = 0; i < count; ++i)
    {
        auto& job = jobs[(size_t) i];
        auto& report = reports[(size_t) i];
        job.input = inputs[(size_t) i];
        job.output = outputFile != juce::File()     ? outputFile
                     : outputFolder != juce::File() ? outputFolder.getChildFile (defaultOutputFor (job.input).getFileName())
                                                    : defaultOutputFor (job.input);
        if (options.format.isNotEmpty() && outputFile == juce::File())
            job.output = job.output.withFileExtension (options.format);

        job.beat = beatFile;
        job.settings = settings;
        job.bits = options.bits;
        job.learn = options.learn;
        job.measureLoudness = options.json || ! options.quiet;
        job.blockSize = options.blockSize;
        job.bitRate = options.bitRate;
        job.loudnessTarget = options.loudness;
        job.truePeakCeiling = options.truePeak;
        job.limit = options.limit;
        standardStreams.connect (job, out);

        if (options.csvFile.isNotEmpty())
            job.csv = fileFromArgument (options.csvFile);

        if (options.plotFile.isNotEmpty())
            job.plot = fileFromArgument (options.plotFile);

        report.input = job.input;
        report.output = job.output;

        auto refuse = [&] (const juce::String& message)
        {
            report.error = message;
            refused[(size_t) i] = true;
        };

        const auto overwrittenInput = runInputs.roleOf (job.output);
        const bool sharesAnOutput = std::any_of (jobs.begin(), jobs.begin() + i, [&] (const FileJob& earlier)
                                                 { return earlier.output == job.output; });

        if (overwrittenInput.isNotEmpty())
            refuse (job.output.getFullPathName() + ": is an input (" + overwrittenInput + "); refusing to write over it");
        else if (sharesAnOutput)
            refuse (job.output.getFullPathName() + ": another input already writes this output");
        else if (job.output.isDirectory())
            refuse (job.output.getFullPathName() + ": is a folder");
        else if (job.output.exists() && ! options.force)
            refuse (job.output.getFullPathName() + ": exists; use --force to replace it");
        else if (job.csv != juce::File() && job.csv.exists() && ! options.force)
            refuse (job.csv.getFullPathName() + ": exists; use --force to replace it");
        else if (job.plot != juce::File() && job.plot.exists() && ! options.force)
            refuse (job.plot.getFullPathName() + ": exists; use --force to replace it");
        else if (job.plot != juce::File() && ! job.plot.hasFileExtension ("png"))
            refuse ("--plot " + job.plot.getFullPathName() + ": the picture is written as PNG; name it .png");
        else if (! job.output.getParentDirectory().isDirectory())
            refuse (job.output.getFullPathName() + ": the folder does not exist");
    }

    // What killed runs left in the output folders goes first.
    for (int i = 0; i < count; ++i)
        if (! refused[(size_t) i] && std::none_of (jobs.begin(), jobs.begin() + i, [&] (const FileJob& earlier)
                                                   { return earlier.output.getParentDirectory() == jobs[(size_t) i].output.getParentDirectory(); }))
            removeStaleTemporaries (jobs[(size_t) i].output.getParentDirectory());

    // Workers take the next file from a shared counter; finished files are queued for
    // the display so that only this thread writes to the terminal.
    const int workerCount = juce::jlimit (1, juce::jmax (1, count), options.jobs > 0 ? options.jobs : (int) juce::jmax (1u, std::thread::hardware_concurrency()));
    std::vector<FileProgress> progress ((size_t) count);
    std::atomic<int> next { 0 };
    std::atomic<bool> cancel { false };
    std::mutex finishedLock;
    std::deque<int> finished;

    auto work = [&]
    {
        for (int i = next++; i < count; i = next++)
        {
            if (! refused[(size_t) i])
                reports[(size_t) i] = renderFile (jobs[(size_t) i], progress[(size_t) i], cancel);

            const std::lock_guard<std::mutex> lock (finishedLock);
            finished.push_back (i);
        }
    };

    std::vector<std::thread> workers;

    for (int w = 0; w < workerCount; ++w)
        workers.emplace_back (work);

    const bool showBar = terminal && ! options.quiet;
    const bool showLines = ! terminal && ! options.quiet;
    int finishedCount = 0;
    bool barShown = false;
    std::vector<FileStanding> standings ((size_t) count);

    while (finishedCount < count)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        std::deque<int> justFinished;

        {
            const std::lock_guard<std::mutex> lock (finishedLock);
            justFinished.swap (finished);
        }

        for (int i : justFinished)
        {
            ++finishedCount;
            standings[(size_t) i].finished = true;
            standardStreams.nameStreams (reports[(size_t) i]);
            const auto& report = reports[(size_t) i];

            if (barShown)
            {
                err << "\r\033[K";
                barShown = false;
            }

            if (! report.ok)
                err << "tovel-render: " << report.error << "\n";
            else if (showLines)
                err << "tovel-render: [" << finishedCount << "/" << count << "] " << report.input.getFileName() << " -> "
                    << report.output.getFullPathName() << "\n";
        }

        if (showBar && finishedCount < count)
        {
            bool anyLengthKnown = false;

            for (int i = 0; i < count; ++i)
            {
                standings[(size_t) i].done = progress[(size_t) i].done.load();
                standings[(size_t) i].total = progress[(size_t) i].total.load();
                anyLengthKnown = anyLengthKnown || standings[(size_t) i].total > 0;
            }

            // A stream's length is unknown until it ends: no bar for it alone.
            if (anyLengthKnown)
            {
                err << progressBar (standings) << std::flush;
                barShown = true;
            }
        }
    }

    for (auto& worker : workers)
        worker.join();

    if (barShown)
        err << "\r\033[K";

    // With the audio on standard output, the report goes to standard error.
    const bool audioCopied = standardStreams.finish (reports, out);
    auto& reportOut = standardStreams.writesToStandardOutput() ? err : out;

    if (! audioCopied)
    {
        err << "tovel-render: standard output does not take the audio\n";
        return 1;
    }

    if (options.json)
        reportOut << formatJsonReport (reports);
    else if (! options.quiet)
        reportOut << formatTableReport (reports);

    std::vector<juce::String> failedNames;

    for (const auto& report : reports)
        if (! report.ok)
            failedNames.push_back (report.input.getFileName());

    // A single file's error line says it all; a batch adds which files failed.
    if (! failedNames.empty() && count == 1)
        return 1;

    if (! failedNames.empty())
    {
        juce::StringArray names;

        for (const auto& name : failedNames)
            names.add (name);

        err << "tovel-render: " << (int) failedNames.size() << " of " << count << " files failed: "
            << names.joinIntoString (", ") << "\n";
        return 1;
    }

    return 0;
}
