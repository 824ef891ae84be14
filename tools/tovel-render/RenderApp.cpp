// The batch around the single-file render: output names, refusals, the worker threads,
// the progress display and the report.

#include "RenderApp.h"

#include "io/AtomicFileWrite.h"
#include "FileRender.h"
#include "io/OutputTypes.h"
#include "RideBatch.h"
#include "report/RenderReport.h"
#include "options/RunInputs.h"
#include "StateFile.h"
#include "io/StaleTemporaries.h"
#include "io/StandardStreams.h"

#include <settings/StateBounds.h>

#include <algorithm>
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
    return extension.isNotEmpty() && encodedTypeFor (extension) != nullptr;
}

/** One line for a usage error, and its exit status. */
int usageError (std::ostream& err, const juce::String& message)
{
    err << "tovel-render: " << message << "\n";
    return 2;
}

/** --state, --preset and --set as the settings every pass starts from; an error line
    when the --state file cannot be taken. */
juce::String loadSettings (const RenderOptions& options, RideSettings& settings)
{
    settings.presetIndex = options.presetIndex;
    settings.settings = options.settings;

    if (options.stateFile.isEmpty())
        return {};

    const auto stateFile = fileFromArgument (options.stateFile);
    juce::MemoryBlock bytes;
    StateFileKind kind;
    juce::String error;

    if (! stateFile.existsAsFile())
        return "--state " + stateFile.getFullPathName() + ": no such file";

    if (stateFile.getSize() > statebounds::maxStateFileBytes)
        return "--state " + stateFile.getFullPathName() + ": larger than any state Tovel saves (over "
               + juce::File::descriptionOfSizeInBytes (statebounds::maxStateFileBytes) + ")";

    if (! stateFile.loadFileAsData (bytes))
        return "--state " + stateFile.getFullPathName() + ": cannot be read";

    if (! extractState (bytes, settings.state, kind, error))
        return "--state " + stateFile.getFullPathName() + ": " + error;

    return {};
}

/** Where -o sends the outputs: a folder when it is one, ends with a slash, or when there
    are several inputs (made when missing); otherwise the single output file. */
struct OutputTarget
{
    juce::File folder, file;
};

juce::String resolveOutput (const RenderOptions& options, OutputTarget& target)
{
    if (options.output.isEmpty())
        return {};

    const auto named = fileFromArgument (options.output);
    const bool slash = options.output.endsWithChar ('/');

    if (! named.isDirectory() && ! slash && options.inputs.size() <= 1)
    {
        target.file = named;
        return {};
    }

    if (named.existsAsFile())
        return "-o " + named.getFullPathName() + ": is a file; several inputs need a folder";

    // "-o out.wav" for several inputs is a mistake, not a folder to be made.
    if (! named.isDirectory() && ! slash && namesAnAudioFile (named))
        return "-o " + named.getFullPathName() + ": names one file; several inputs need a folder (end it with / to make one)";

    if (! named.isDirectory() && named.createDirectory().failed())
        return "-o " + named.getFullPathName() + ": the folder cannot be created";

    target.folder = named;
    return {};
}

/** The job for one input, as the options ask. */
FileJob makeJob (const RenderOptions& options, const juce::File& input, const OutputTarget& target, const juce::File& beat, const RideSettings& settings)
{
    FileJob job;
    job.input = input;
    job.output = target.file != juce::File()     ? target.file
                 : target.folder != juce::File() ? target.folder.getChildFile (defaultOutputFor (input).getFileName())
                                                 : defaultOutputFor (input);

    if (options.format.isNotEmpty() && target.file == juce::File())
        job.output = job.output.withFileExtension (options.format);

    job.beat = beat;
    job.settings = settings;
    job.bits = options.bits;
    job.learn = options.learn;
    job.measureLoudness = options.json || ! options.quiet;
    job.blockSize = options.blockSize;
    job.bitRate = options.bitRate;
    job.loudnessTarget = options.loudness;
    job.truePeakCeiling = options.truePeak;
    job.limit = options.limit;

    if (options.csvFile.isNotEmpty())
        job.csv = fileFromArgument (options.csvFile);

    if (options.plotFile.isNotEmpty())
        job.plot = fileFromArgument (options.plotFile);

    return job;
}

/** Why a job must not run (one line), or empty: its output would replace an input, another
    job's output or an existing file without --force, or has nowhere to go. */
juce::String refusalOf (const FileJob& job, const std::vector<FileJob>& earlier, const RunInputs& runInputs, bool force)
{
    const auto overwrittenInput = runInputs.roleOf (job.output);
    const auto output = job.output.getFullPathName();

    if (overwrittenInput.isNotEmpty())
        return output + ": is an input (" + overwrittenInput + "); refusing to write over it";

    if (std::any_of (earlier.begin(), earlier.end(), [&] (const FileJob& e)
                     { return e.output == job.output; }))
        return output + ": another input already writes this output";

    if (job.output.isDirectory())
        return output + ": is a folder";

    for (const auto& file : { job.output, job.csv, job.plot })
        if (file != juce::File() && file.exists() && ! force)
            return file.getFullPathName() + ": exists; use --force to replace it";

    if (job.plot != juce::File() && ! job.plot.hasFileExtension ("png"))
        return "--plot " + job.plot.getFullPathName() + ": the picture is written as PNG; name it .png";

    if (! job.output.getParentDirectory().isDirectory())
        return output + ": the folder does not exist";

    return {};
}

/** What killed runs left in the output folders, removed once per folder. */
void removeStaleTemporariesOf (const std::vector<FileJob>& jobs, const std::vector<bool>& refused)
{
    std::vector<juce::File> folders;

    for (size_t i = 0; i < jobs.size(); ++i)
    {
        const auto folder = jobs[i].output.getParentDirectory();

        if (! refused[i] && std::find (folders.begin(), folders.end(), folder) == folders.end())
        {
            folders.push_back (folder);
            removeStaleTemporaries (folder);
        }
    }
}

/** The report (table or JSON) and the exit status: 1 when any file failed, a batch also
    naming them. */
int finishRun (const RenderOptions& options, const std::vector<FileReport>& reports, std::ostream& reportOut, std::ostream& err)
{
    if (options.json)
        reportOut << formatJsonReport (reports);
    else if (! options.quiet)
        reportOut << formatTableReport (reports);

    juce::StringArray failed;

    for (const auto& report : reports)
        if (! report.ok)
            failed.add (report.input.getFileName());

    // A single file's error line says it all; a batch adds which files failed.
    if (! failed.isEmpty() && reports.size() > 1)
        err << "tovel-render: " << failed.size() << " of " << (int) reports.size() << " files failed: " << failed.joinIntoString (", ") << "\n";

    return failed.isEmpty() ? 0 : 1;
}

/** Rides every input of the options with these settings. */
int rideInputs (const RenderOptions& options, const RunInputs& runInputs, const RideSettings& settings, StandardStreams& standardStreams,
                std::ostream& out, std::ostream& err, bool terminal)
{
    juce::File beat;

    if (options.beatFile.isNotEmpty())
    {
        beat = fileFromArgument (options.beatFile);
        juce::String error;

        if (openRideInput (beat, error) == nullptr)
            return usageError (err, "--beat " + error);
    }

    OutputTarget target;

    if (const auto error = resolveOutput (options, target); error.isNotEmpty())
        return usageError (err, error);

    const size_t count = options.inputs.size();
    std::vector<FileJob> jobs;
    std::vector<FileReport> reports (count);
    std::vector<bool> refused (count, false);

    for (size_t i = 0; i < count; ++i)
    {
        jobs.push_back (makeJob (options, fileFromArgument (options.inputs[i]), target, beat, settings));
        standardStreams.connect (jobs.back(), out);
        reports[i].input = jobs.back().input;
        reports[i].output = jobs.back().output;
        reports[i].error = refusalOf (jobs.back(), { jobs.begin(), jobs.end() - 1 }, runInputs, options.force);
        refused[i] = reports[i].error.isNotEmpty();
    }

    removeStaleTemporariesOf (jobs, refused);

    const auto cores = (int) juce::jmax (1u, std::thread::hardware_concurrency());
    const int workers = juce::jlimit (1, juce::jmax (1, (int) count), options.jobs > 0 ? options.jobs : cores);
    rideBatch (
        jobs, refused, reports, workers, { terminal && ! options.quiet, ! terminal && ! options.quiet }, [&] (FileReport& report)
        { standardStreams.nameStreams (report); },
        err);

    // With the audio on standard output, the report goes to standard error.
    if (! standardStreams.finish (reports, out))
    {
        err << "tovel-render: standard output does not take the audio\n";
        return 1;
    }

    return finishRun (options, reports, standardStreams.writesToStandardOutput() ? err : out, err);
}
} // namespace

int runRenderCommand (const std::vector<juce::String>& arguments, std::ostream& out, std::ostream& err, bool terminal)
{
    const auto parsed = parseRenderArguments (arguments);

    if (! parsed.ok())
        return usageError (err, parsed.error);

    auto options = parsed.options;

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

    const RunInputs runInputs (options);

    if (const auto refusal = runInputs.refuseSideOutputs (options); refusal.isNotEmpty())
        return usageError (err, refusal);

    StandardStreams standardStreams;
    juce::String error;

    if (! standardStreams.open (options, error))
        return usageError (err, error);

    RideSettings settings;

    if (error = loadSettings (options, settings); error.isNotEmpty())
        return usageError (err, error);

    if (options.presetFile.isNotEmpty())
        return savePreset (options, settings, out, err);

    return rideInputs (options, runInputs, settings, standardStreams, out, err, terminal);
}
