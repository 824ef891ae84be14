// tovel-render end to end: files in, files out, compared with the plug-in's processor riding
// the same input.

#include <editor/JuceCompat.h>
#include <processor/TovelProcessor.h>

#include <FileRender.h>
#include <ride/LoudnessMeter.h>
#include <RenderApp.h>
#include <report/RidePlot.h>
#include <StateFile.h>

#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
using rendertest::run;
using rendertest::RunResult;
using rendertest::sine;

/** A fresh folder for one test, removed with everything in it. The name is unique per
    process, so test cases that ctest runs side by side never share a folder. */
struct TempFolder
{
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("tovel-render-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(); }

    juce::File operator[] (const char* name) const { return folder.getChildFile (name); }

    // Lists both files and folders directly inside the folder, dot-files included, so that
    // comparing two lists shows a leftover temporary file even when its name makes it hidden.
    // Nothing below the first level is listed, and symbolic links are not followed.
    juce::StringArray names() const
    {
        juce::StringArray result;

        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*", juce::File::FollowSymlinks::no))
            result.add (f.getFileName());

        // A second search fetches the dot-files that the first one passes over as hidden. Where
        // the platform's idea of hidden is not tied to the leading dot, both searches can find the
        // same file, so a name already held is not added twice.
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, ".*", juce::File::FollowSymlinks::no))
            result.addIfNotAlreadyThere (f.getFileName());

        // The order in which a directory is searched is not fixed. Sorting, here with case
        // counted, is what lets callers compare the result with == against an earlier list or a
        // literal one, which must therefore be in the same order.
        result.sort (false);
        return result;
    }

    juce::File folder;
};

// The container follows from the file's extension, and bits is handed to its writer; for WAV, 32
// means float samples. The ASSERT macros return from this helper alone, so after a failure here
// the calling test is marked as failed but carries on.
void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    ASSERT_NE (format, nullptr);

    // A FileOutputStream opened on an existing file goes on writing at its end, so an old file has
    // to go first or the new audio would land behind the old bytes.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    const auto writer = compat::createWriter (*format, stream, sampleRate, audio.getNumChannels(), bits);
    ASSERT_NE (writer, nullptr);
    // The writer is a local, so its destructor has completed the header and closed the file by the
    // time the caller reads it or passes it to a run.
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

// What readAudio found in a file. The rate and bit depth are kept beside the samples so that a
// test can check that an output has the format of its input.
struct LoadedAudio
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int bits = 0;
};

LoadedAudio readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    LoadedAudio loaded;

    if (reader == nullptr)
    {
        // The ASSERT macros need a function that returns void, so the failure is recorded this way
        // and an empty buffer is returned. Callers that assert the sample count first then stop
        // before they index into it.
        ADD_FAILURE() << "cannot read " << file.getFullPathName();
        return loaded;
    }

    // The buffer takes its size from the reader before the read, which fills exactly that many
    // frames. Integer files arrive as floats in the range -1 to 1, the same form the tests' own
    // buffers have.
    loaded.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&loaded.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    loaded.sampleRate = reader->sampleRate;
    loaded.bits = (int) reader->bitsPerSample;
    return loaded;
}

/** Noise whose level jumps every half second, so the ride has work to do. */
juce::AudioBuffer<float> steppedNoise (int channels, int length, double sampleRate, int seed)
{
    juce::AudioBuffer<float> audio (channels, length);
    // The fixed seed gives the same noise on each call with the same arguments, so an input can be
    // written to a file and also be ridden in memory.
    juce::Random random (seed);
    const float levels[] = { 0.3f, 0.02f, 0.1f, 0.005f };
    // At 48 kHz a step is 24000 samples: samples 0 to 23999 are at 0.3, the next 24000 at 0.02,
    // then 0.1, then 0.005, and after two seconds the sequence starts again.
    const int step = (int) (sampleRate / 2.0);

    for (int i = 0; i < length; ++i)
    {
        const float level = levels[(i / step) % 4];

        // Each channel draws its own number, so the channels carry different noise at the same
        // level, and a mix-up of channels would show in a sample comparison.
        for (int c = 0; c < channels; ++c)
            audio.setSample (c, i, level * (random.nextFloat() * 2.0f - 1.0f));
    }

    return audio;
}

juce::var parseJson (const std::string& text)
{
    return juce::JSON::parse (juce::String (text));
}

/** The processor run directly over a whole buffer, as a host would, in blocks of 512 with
    the timer's work between them; the first latency samples of the output dropped. */
juce::AudioBuffer<float> rideDirectly (const juce::AudioBuffer<float>& input, double sampleRate, const std::function<void (TovelProcessor&)>& configure, const juce::AudioBuffer<float>* beat = nullptr)
{
    TovelProcessor processor;
    configure (processor);

    const auto set = input.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    const int beatChannels = beat != nullptr ? beat->getNumChannels() : 0;
    layout.inputBuses.add (set);
    // The second input bus is the sidechain. It is disabled without a beat, so that processBlock
    // is given exactly the vocal's channels; with one, the beat's channels follow the vocal's in
    // the same buffer.
    layout.inputBuses.add (beat == nullptr     ? juce::AudioChannelSet::disabled()
                           : beatChannels == 1 ? juce::AudioChannelSet::mono()
                                               : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (set);
    EXPECT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (sampleRate, 512);

    // Read after prepareToPlay, when the processor has been told the sample rate. The value sets
    // both how much silence is run through at the end and how much is cut from the start.
    const int latency = processor.getLatencySamples();
    const int length = input.getNumSamples();
    // One buffer holds the vocal's channels, then the beat's, and is longer than the input by the
    // latency. Without these extra samples the end of the vocal would still be inside the
    // processor when the loop finishes.
    juce::AudioBuffer<float> whole (input.getNumChannels() + beatChannels, length + latency);
    // A new AudioBuffer is not zeroed. The tail that flushes the lookahead, and whatever a short
    // beat does not cover, must be silence.
    whole.clear();

    for (int c = 0; c < input.getNumChannels(); ++c)
        whole.copyFrom (c, 0, input, c, 0, length);

    // A beat longer than the vocal plays on through the flushed tail and is cut there; a shorter
    // one leaves silence behind it. The jmin keeps the copy inside both buffers.
    for (int c = 0; c < beatChannels; ++c)
        whole.copyFrom (input.getNumChannels() + c, 0, *beat, c, 0, juce::jmin (length + latency, beat->getNumSamples()));

    juce::MidiBuffer midi;

    for (int start = 0; start < whole.getNumSamples(); start += 512)
    {
        const int n = juce::jmin (512, whole.getNumSamples() - start);
        // This buffer refers to the memory of whole at the offset start and copies nothing, so
        // processBlock writes its output over the input in place. The last block is shorter than
        // 512 unless the total divides evenly.
        juce::AudioBuffer<float> block (whole.getArrayOfWritePointers(), whole.getNumChannels(), start, n);
        processor.processBlock (block, midi);
        processor.runTimerWork();
    }

    juce::AudioBuffer<float> aligned (input.getNumChannels(), length);

    // Output sample latency + i belongs to input sample i, so copying from latency onward lines
    // the result up with the input and gives it the input's length.
    for (int c = 0; c < input.getNumChannels(); ++c)
        aligned.copyFrom (c, 0, whole, c, latency, length);

    return aligned;
}
} // namespace

//==============================================================================
// An impulse comes out where it went in: the lookahead is taken back out at the start and
// flushed at the end, at any rate and channel count, also right at the file's edges.
TEST (RenderTool, OutputIsAlignedWithTheInput)
{
    struct Case
    {
        double sampleRate;
        int channels;
        int length;
        int impulseAt;
    };

    // The impulse at 0 would be lost if one sample too many were taken off the start. The one at
    // 8999 is the last index of a 9000-sample file and would be lost if the flush were one sample
    // short.
    const Case cases[] = {
        { 48000.0, 1, 48000, 12000 },
        { 44100.0, 2, 30000, 1000 },
        { 96000.0, 1, 20000, 0 },
        { 48000.0, 2, 9000, 8999 }, // the last sample comes only from the flush
        { 22050.0, 1, 700, 350 },   // shorter than the lookahead plus one block
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, " + juce::String (c.channels) + " ch, impulse at " + juce::String (c.impulseAt));
        TempFolder folder;
        juce::AudioBuffer<float> audio (c.channels, c.length);
        audio.clear();

        for (int ch = 0; ch < c.channels; ++ch)
            audio.setSample (ch, c.impulseAt, 0.5f);

        writeAudio (folder["impulse.wav"], audio, c.sampleRate, 32);
        // With no -o, the output goes beside the input, with .ridden put before the extension:
        // impulse.wav gives impulse.ridden.wav.
        const auto result = run ({ folder["impulse.wav"].getFullPathName(), "--quiet" });
        ASSERT_EQ (result.status, 0) << result.err;

        const auto ridden = readAudio (folder["impulse.ridden.wav"]);
        ASSERT_EQ (ridden.audio.getNumSamples(), c.length);
        ASSERT_EQ (ridden.audio.getNumChannels(), c.channels);
        EXPECT_EQ (ridden.sampleRate, c.sampleRate);

        for (int ch = 0; ch < c.channels; ++ch)
        {
            const float* data = ridden.audio.getReadPointer (ch);
            // Finds the first sample of the largest magnitude, whatever its sign; its distance
            // from data is the position at which the impulse came out.
            const auto peak = std::max_element (data, data + c.length, [] (float a, float b)
                                                { return std::abs (a) < std::abs (b); });
            EXPECT_EQ ((int) (peak - data), c.impulseAt);
            // In a silent output max_element returns the first sample, index 0, which would pass
            // the check above for the impulse at 0. The limit rules that out and still lets the
            // ride turn the 0.5 impulse down by nearly 14 dB.
            EXPECT_GT (std::abs (*peak), 0.1f);
        }
    }
}

// The file ridden by the tool is sample for sample the processor's own output with the
// same settings (32-bit float files, so nothing is lost on the way).
TEST (RenderTool, MatchesTheProcessorRunDirectly)
{
    // Each case states the same settings twice: options for the command line, and configure for a
    // processor run directly. The two must be kept in step. A beat given here is also fed to the
    // direct run, and points to a buffer that has to outlive the cases.
    struct Case
    {
        const char* name;
        int channels;
        double sampleRate;
        std::vector<juce::String> options;
        std::function<void (TovelProcessor&)> configure;
        const juce::AudioBuffer<float>* beat = nullptr;
        double seconds = 2.5;
    };

    // A saved state and a beat, shared by the cases that use them.
    TempFolder shared;
    // Used on both sides: it makes the state that is saved below, and it configures the direct run
    // that the three --state cases are compared with.
    const auto configureSaved = [] (TovelProcessor& p)
    {
        setParameterPlainValue (p.parameters.getParameter ("target"), -24.0f);
        setParameterPlainValue (p.parameters.getParameter ("down"), 3.0f);
        setParameterPlainValue (p.parameters.getParameter ("quiet"), 6.0f);
    };
    {
        TovelProcessor saved;
        configureSaved (saved);
        juce::MemoryBlock state;
        saved.getStateInformation (state);
        // One state is stored in three wrappings: its raw bytes here, a VST3 preset next, and text
        // inside a settings file last. Each must lead to the same ride.
        ASSERT_TRUE (shared["saved.state"].replaceWithData (state.getData(), state.getSize()));
        const auto preset = makeTovelPreset (state);
        ASSERT_TRUE (shared["saved.vstpreset"].replaceWithData (preset.getData(), preset.getSize()));

        // The standalone program's settings file, as the framework's properties file writes it.
        juce::PropertiesFile::Options options;
        // A negative delay turns off saving by timer, so the file is written by the explicit save
        // below and needs no running message loop.
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile settings (shared["Tovel.settings"], options);
        settings.setValue ("shouldMuteInput", false);
        // This is MemoryBlock's own text form, which puts the byte count before the encoded data
        // and is not standard base64, so a reader has to decode it with the matching MemoryBlock
        // call. The entries around it show that the state is picked out from among others.
        settings.setValue ("filterState", state.toBase64Encoding());
        settings.setValue ("windowX", 10);
        ASSERT_TRUE (settings.save());
    }

    // A beat that gets louder once its 5-second reference is taken, longer than the vocal.
    juce::AudioBuffer<float> beat = steppedNoise (2, 48000 * 9, 48000.0, 11);
    // The first 6 of the 9 seconds are turned down to a tenth, which is 20 dB. The 8-second vocal
    // therefore hears the beat at its full level for its last two seconds, after the quiet
    // stretch.
    beat.applyGain (0, 48000 * 6, 0.1f);
    writeAudio (shared["beat.wav"], beat, 48000.0, 32);

    const Case cases[] = {
        { "default stereo", 2, 48000.0, {}, [] (TovelProcessor&) {} },
        { "preset and settings, mono", 1, 44100.0, { "--preset", "Talk / podcast", "--set", "speed=90", "--set", "output=-2" }, [] (TovelProcessor& p)
          {
              // The program comes first, so that the two values set after it stand whatever the
              // program itself holds for them. Index 5 has to be the place of "Talk / podcast" in
              // the program list.
              p.setCurrentProgram (5);
              setParameterPlainValue (p.parameters.getParameter ("speed"), 90.0f);
              setParameterPlainValue (p.parameters.getParameter ("output"), -2.0f);
          } },
        { "write mode", 2, 48000.0, { "--set", "mode=Write" }, [] (TovelProcessor& p)
          { setParameterPlainValue (p.parameters.getParameter ("mode"), 1.0f); } },
        { "saved state", 2, 48000.0, { "--state", shared["saved.state"].getFullPathName() }, configureSaved },
        { "VST3 preset", 2, 48000.0, { "--state", shared["saved.vstpreset"].getFullPathName() }, configureSaved },
        { "program's settings file", 1, 48000.0, { "--state", shared["Tovel.settings"].getFullPathName() }, configureSaved },
        { "beat sidechain", 1, 48000.0, { "--beat", shared["beat.wav"].getFullPathName(), "--set", "beat=100" }, [] (TovelProcessor& p)
          { setParameterPlainValue (p.parameters.getParameter ("beat"), 100.0f); },
          &beat,
          8.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder folder;
        const auto input = steppedNoise (c.channels, (int) (c.sampleRate * c.seconds), c.sampleRate, 7);
        writeAudio (folder["take.wav"], input, c.sampleRate, 32);

        std::vector<juce::String> arguments { folder["take.wav"].getFullPathName(), "-q" };
        arguments.insert (arguments.end(), c.options.begin(), c.options.end());
        const auto result = run (arguments);
        ASSERT_EQ (result.status, 0) << result.err;

        const auto ridden = readAudio (folder["take.ridden.wav"]);
        const auto expected = rideDirectly (input, c.sampleRate, c.configure, c.beat);
        // The lengths must agree before the loops below, which index both buffers by the expected
        // length.
        ASSERT_EQ (ridden.audio.getNumSamples(), expected.getNumSamples());

        int differences = 0;
        float largestGainChange = 0.0f;

        for (int ch = 0; ch < c.channels; ++ch)
        {
            for (int i = 0; i < expected.getNumSamples(); ++i)
            {
                // The comparison is exact, with no tolerance, and the differences are counted so
                // that a mismatch gives one failure and not one for each sample.
                differences += ridden.audio.getSample (ch, i) != expected.getSample (ch, i) ? 1 : 0;

                // Input samples of at most 0.001 are left out, since dividing by values near zero
                // says little about the gain. The result is a plain log10 of the gain, so the
                // limit of 0.05 below stands for 20 * 0.05 = 1 dB, up or down.
                if (std::abs (input.getSample (ch, i)) > 1.0e-3f)
                    largestGainChange = juce::jmax (largestGainChange, std::abs (std::log10 (std::abs (ridden.audio.getSample (ch, i) / input.getSample (ch, i)))));
            }
        }

        EXPECT_EQ (differences, 0);
        EXPECT_GT (largestGainChange, 0.05f) << "the ride should have moved the level";

        if (c.beat != nullptr)
        {
            // The same settings with the sidechain disabled. If the beat changed nothing, the
            // exact match above would also hold for a tool that ignored --beat.
            const auto withoutBeat = rideDirectly (input, c.sampleRate, c.configure);
            float beatEffect = 0.0f;

            for (int i = 0; i < expected.getNumSamples(); ++i)
                beatEffect = juce::jmax (beatEffect, std::abs (expected.getSample (0, i) - withoutBeat.getSample (0, i)));

            EXPECT_GT (beatEffect, 1.0e-3f) << "the beat must change the ride for this case to show anything";
        }
    }
}

//==============================================================================
// Every refusal is one line naming the file or the option, with the right exit status,
// and leaves the files that were there as they were.
TEST (RenderTool, RefusesBadInputWithOneClearLine)
{
    TempFolder folder;
    // Half a second at 48 kHz. That is enough for the refusals that do not depend on length, and
    // well under the 6 s of voice that --learn asks for.
    const auto good = steppedNoise (1, 24000, 48000.0, 3);
    writeAudio (folder["good.wav"], good, 48000.0, 24);
    writeAudio (folder["short.wav"], good, 48000.0, 24);
    writeAudio (folder["three.wav"], steppedNoise (3, 4800, 48000.0, 4), 48000.0, 16);
    folder["corrupt.wav"].replaceWithText ("RIFF this is not audio at all");
    folder["notes.txt"].replaceWithText ("hello");
    // This name is where the output of taken.wav goes by default, so riding taken.wav without
    // --force must be refused and this text must survive.
    folder["taken.ridden.wav"].replaceWithText ("keep me");
    writeAudio (folder["taken.wav"], good, 48000.0, 16);
    folder["bad.state"].replaceWithText ("not a state");
    // The state of a processor with untouched settings, wrapped as a preset. The bytes are kept in
    // memory to be compared with the file once all the cases have run.
    const auto preset = makeTovelPreset ([]
                                         {
        juce::MemoryBlock state;
        TovelProcessor().getStateInformation (state);
        return state; }());
    folder["kept.vstpreset"].replaceWithData (preset.getData(), preset.getSize());

    const auto path = [&] (const char* name)
    { return folder[name].getFullPathName(); };

    struct Case
    {
        const char* name;
        std::vector<juce::String> arguments;
        int status;
        // The text expected straight after "tovel-render: ". It is compared as a prefix, so a
        // message may go on after it, for instance with the reason or a list of choices.
        juce::String errorPart;
    };

    // The table expects 2 for a fault in the options or in a file that --state, --beat or
    // --save-preset names, and 1 for a fault in an input, an output or the plot. A bad input stays
    // at 1 under --save-preset. Two cases add --force to show that it does not allow writing over
    // a file the run reads.
    const Case cases[] = {
        { "missing input", { path ("missing.wav") }, 1, path ("missing.wav") + ": no such file" },
        { "corrupt input", { path ("corrupt.wav") }, 1, path ("corrupt.wav") + ": not a readable audio file" },
        { "not audio", { path ("notes.txt") }, 1, path ("notes.txt") + ": not a readable audio file" },
        { "a folder", { folder.folder.getFullPathName() }, 1, folder.folder.getFullPathName() + ": is a folder, not an audio file" },
        { "three channels", { path ("three.wav") }, 1, path ("three.wav") + ": has 3 channels" },
        { "output exists", { path ("taken.wav") }, 1, path ("taken.ridden.wav") + ": exists; use --force to replace it" },
        { "output is the input", { path ("good.wav"), "-o", path ("good.wav"), "--force" }, 1, path ("good.wav") + ": is an input (the vocal); refusing to write over it" },
        { "one output file for two inputs", { path ("good.wav"), path ("taken.wav"), "-o", path ("both.wav") }, 2, "-o " + path ("both.wav") + ": names one file; several inputs need a folder" },
        { "output folder missing", { path ("good.wav"), "-o", path ("nowhere/x.wav") }, 1, path ("nowhere/x.wav") + ": the folder does not exist" },
        { "format without float", { path ("good.wav"), "--bits", "32f", "-o", path ("good.flac") }, 1, path ("good.flac") + ": FLAC cannot hold 32-bit float samples" },
        { "unknown output format", { path ("good.wav"), "-o", path ("good.xyz") }, 1, path ("good.xyz") + ": the extension names no format written here" },
        { "learn on too little voice", { path ("short.wav"), "--learn" }, 1, path ("short.wav") + ": --learn needs 6 s of voice" },
        { "unknown preset", { path ("good.wav"), "--preset", "Opera" }, 2, "unknown preset \"Opera\"" },
        { "value out of range", { path ("good.wav"), "--set", "up=30" }, 2, "up=30 is outside 0 .. 24 dB" },
        { "unknown parameter", { path ("good.wav"), "--set", "gain=3" }, 2, "unknown parameter \"gain\"" },
        { "state not from Tovel", { path ("good.wav"), "--state", path ("bad.state") }, 2, "--state " + path ("bad.state") + ": not a Tovel state: expected a VST3 preset" },
        { "state missing", { path ("good.wav"), "--state", path ("none.state") }, 2, "--state " + path ("none.state") + ": no such file" },
        { "beat unreadable", { path ("good.wav"), "--beat", path ("corrupt.wav") }, 2, "--beat " + path ("corrupt.wav") + ": not a readable" },
        { "plot not png", { path ("good.wav"), "--plot", path ("ride.jpg") }, 1, "--plot " + path ("ride.jpg") + ": the picture is written as PNG" },
        { "standard input with nowhere to go", { "-" }, 2, "standard input (-) is ridden to -o FILE or to -o - (standard output)" },
        { "standard input twice", { "-", "-", "-o", path ("out/") }, 2, "standard input (-) can be read only once" },
        { "standard output for two inputs", { path ("good.wav"), path ("taken.wav"), "-o", "-" }, 2, "-o - writes a single input to standard output" },
        { "preset exists", { "--save-preset", path ("kept.vstpreset") }, 2, "--save-preset " + path ("kept.vstpreset") + ": exists; use --force" },
        { "preset over its --state", { "--state", path ("kept.vstpreset"), "--save-preset", path ("kept.vstpreset"), "--force" }, 2, "--save-preset " + path ("kept.vstpreset") + ": is an input (the --state file)" },
        { "preset not .vstpreset", { "--save-preset", path ("new.preset") }, 2, "--save-preset writes a VST3 preset; name it .vstpreset" },
        { "preset from an input without --learn", { path ("good.wav"), "--save-preset", path ("new.vstpreset") }, 2, "--save-preset rides nothing" },
        { "preset with -o", { "--learn", path ("good.wav"), "-o", path ("x.wav"), "--save-preset", path ("new.vstpreset") }, 2, "--save-preset rides nothing" },
        { "preset learned from two", { "--learn", path ("good.wav"), path ("taken.wav"), "--save-preset", path ("new.vstpreset") }, 2, "--save-preset with --learn learns from exactly one input" },
        { "preset learned from a missing file", { "--learn", path ("missing.wav"), "--save-preset", path ("new.vstpreset") }, 1, path ("missing.wav") + ": no such file" },
        { "preset learned from too little voice", { "--learn", path ("short.wav"), "--save-preset", path ("new.vstpreset") }, 1, path ("short.wav") + ": --learn needs 6 s of voice" },
    };

    // Taken once all the test's files exist, so each case is compared with the same list. It holds
    // names only; contents are checked after the loop.
    const auto before = folder.names();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = run (c.arguments);
        const juce::String err (result.err);

        EXPECT_EQ (result.status, c.status);
        EXPECT_TRUE (err.startsWith ("tovel-render: " + c.errorPart)) << "stderr was: " << result.err;
        EXPECT_EQ (juce::StringArray::fromLines (err.trimEnd()).size(), 1) << "stderr was: " << result.err;
        EXPECT_EQ (folder.names(), before) << "a refused run must not leave or remove files";
    }

    EXPECT_EQ (folder["taken.ridden.wav"].loadFileAsString(), "keep me");
    // The byte comparison covers the case that named this preset both as --state and as the target
    // with --force, where the name would stay in the list even if the contents had changed.
    juce::MemoryBlock kept;
    EXPECT_TRUE (folder["kept.vstpreset"].loadFileAsData (kept) && kept == preset) << "a refused --save-preset must leave the preset there as it was";
    // good.wav was also given as its own output with --force; that it still reads at its full
    // length shows it was not truncated or replaced.
    EXPECT_EQ (readAudio (folder["good.wav"]).audio.getNumSamples(), good.getNumSamples());
}

// The output appears only complete: a render that stops half way leaves neither the
// output nor its temporary file, and --force replaces an old output in one step.
TEST (RenderTool, WritesAtomically)
{
    TempFolder folder;
    writeAudio (folder["take.wav"], steppedNoise (2, 96000, 48000.0, 5), 48000.0, 24);

    // renderFile is called directly here, because the command offers no way to hand in a stop
    // flag.
    FileJob job;
    job.input = folder["take.wav"];
    job.output = folder["take.ridden.wav"];
    FileProgress progress;
    // The flag is set before the render begins, so where it stops depends on no timing between
    // threads.
    std::atomic<bool> stop { true };

    const auto stopped = renderFile (job, progress, stop);
    EXPECT_FALSE (stopped.ok);
    EXPECT_TRUE (stopped.error.contains ("stopped"));
    // The list includes dot-files, so a temporary file left under a hidden name would fail this as
    // well.
    EXPECT_EQ (folder.names(), juce::StringArray ("take.wav"));

    // Not audio and three bytes long, so reading 96000 frames back below proves that the file was
    // replaced.
    folder["take.ridden.wav"].replaceWithText ("old");
    const auto forced = run ({ folder["take.wav"].getFullPathName(), "--force", "-q" });
    ASSERT_EQ (forced.status, 0) << forced.err;
    EXPECT_EQ (readAudio (folder["take.ridden.wav"]).audio.getNumSamples(), 96000);

    juce::StringArray expected { "take.ridden.wav", "take.wav" };
    expected.sort (false);
    EXPECT_EQ (folder.names(), expected);
}

// One damaged file in a batch fails alone: the others are ridden, and the summary and the
// exit status name the one that failed.
TEST (RenderTool, BatchWithOneCorruptFile)
{
    TempFolder folder;
    // The folder is not created here. With several inputs -o names a folder, and the run has to
    // make it for the outputs below to be found.
    const auto out = folder["out"];
    writeAudio (folder["one.wav"], steppedNoise (1, 48000, 48000.0, 1), 48000.0, 16);
    folder["two.wav"].replaceWithText ("garbage");
    writeAudio (folder["three.aiff"], steppedNoise (2, 44100, 44100.0, 2), 44100.0, 24);
    writeAudio (folder["four.flac"], steppedNoise (2, 30000, 48000.0, 3), 48000.0, 16);

    // Four files on three jobs can finish in another order than they were given. The checks by
    // index further down need the report to keep the order of the arguments.
    const auto result = run ({ folder["one.wav"].getFullPathName(), folder["two.wav"].getFullPathName(), folder["three.aiff"].getFullPathName(), folder["four.flac"].getFullPathName(), "-o", out.getFullPathName(), "--jobs", "3", "--json" });

    EXPECT_EQ (result.status, 1);
    EXPECT_TRUE (juce::String (result.err).contains ("tovel-render: " + folder["two.wav"].getFullPathName() + ": not a readable"));
    EXPECT_TRUE (juce::String (result.err).contains ("tovel-render: 1 of 4 files failed: two.wav")) << result.err;

    struct Expected
    {
        const char* name;
        int length;
        int channels;
        double sampleRate;
        int bits;
    };

    // Each output keeps the container, rate, channel count and bit depth of its input, since
    // neither --bits nor a file name in -o asks for anything else.
    const Expected outputs[] = {
        { "one.ridden.wav", 48000, 1, 48000.0, 16 },
        { "three.ridden.aiff", 44100, 2, 44100.0, 24 },
        { "four.ridden.flac", 30000, 2, 48000.0, 16 },
    };

    for (const auto& e : outputs)
    {
        SCOPED_TRACE (e.name);
        const auto ridden = readAudio (out.getChildFile (e.name));
        EXPECT_EQ (ridden.audio.getNumSamples(), e.length);
        EXPECT_EQ (ridden.audio.getNumChannels(), e.channels);
        EXPECT_EQ (ridden.sampleRate, e.sampleRate);
        EXPECT_EQ (ridden.bits, e.bits);
    }

    EXPECT_FALSE (out.getChildFile ("two.ridden.wav").exists());

    const auto report = parseJson (result.out);
    EXPECT_EQ ((int) report["failed"], 1);
    // getArray points into report, so report has to stay alive as long as files is used. The two
    // assertions after it guard the dereference and the fixed indices.
    const auto* files = report["files"].getArray();
    ASSERT_NE (files, nullptr);
    ASSERT_EQ (files->size(), 4);
    EXPECT_TRUE ((bool) (*files)[0]["ok"]);
    EXPECT_FALSE ((bool) (*files)[1]["ok"]);
    EXPECT_TRUE ((*files)[1]["error"].toString().contains ("two.wav"));
    EXPECT_TRUE ((bool) (*files)[2]["ok"]);
    EXPECT_TRUE ((bool) (*files)[3]["ok"]);
}

//==============================================================================
// The loudness figures: a 1 kHz stereo sine at amplitude 0.1 measures -20 LUFS, and a fixed
// ride of +6 dB (Read mode) puts the output 6 LU higher; the gain range is what was used.
TEST (RenderTool, ReportsLoudnessAndGainRange)
{
    TempFolder folder;
    // Each channel has a mean square of 0.1 * 0.1 / 2 = 0.005, and the two add up to 0.01, which
    // is -20 dB. At 1 kHz the gain of the loudness weighting and the constant offset of the LUFS
    // formula practically cancel, so the reading is -20 LUFS.
    writeAudio (folder["tone.wav"], sine (2, 48000 * 4, 48000.0, 0.1f, 1000.0), 48000.0, 32);

    const auto result = run ({ folder["tone.wav"].getFullPathName(), "--set", "mode=Read", "--set", "tovel=6", "--json" });
    ASSERT_EQ (result.status, 0) << result.err;

    // The parsed document is a temporary that is gone after this statement. Declaring file as a
    // value and not as a reference copies the entry, whose object is reference counted, so it
    // stays valid.
    const auto file = (*parseJson (result.out)["files"].getArray())[0];
    EXPECT_NEAR ((double) file["input_integrated_lufs"], -20.0, 0.1);
    EXPECT_NEAR ((double) file["output_integrated_lufs"], -14.0, 0.1);
    EXPECT_NEAR ((double) file["input_range_lu"], 0.0, 0.1);
    EXPECT_NEAR ((double) file["gain_max_db"], 6.0, 0.01);
    // The gain starts at 0 dB and is on its way up at the first point.
    EXPECT_GT ((double) file["gain_min_db"], 0.0);
    // A minimum well under 6 shows that the points of the initial climb are counted in the range,
    // not just the settled gain. The climb is short enough to leave the integrated output within
    // 0.1 of -14.
    EXPECT_LT ((double) file["gain_min_db"], 5.5);

    // The input figures cover the whole input, frame for frame: a file whose level steps
    // measures the same as the meter run over it directly.
    const auto stepped = steppedNoise (2, 48000 * 5, 48000.0, 9);
    writeAudio (folder["steps.wav"], stepped, 48000.0, 32);
    // The same meter class fed from memory in one call, while the tool feeds its own as it
    // renders; agreement shows that no input frame was skipped or counted twice.
    LoudnessMeter direct (2, 48000.0);
    direct.add (stepped, 0, stepped.getNumSamples());

    const auto steps = run ({ folder["steps.wav"].getFullPathName(), "--json" });
    ASSERT_EQ (steps.status, 0) << steps.err;
    const auto stepsFile = (*parseJson (steps.out)["files"].getArray())[0];
    // The tolerance is slightly more than half of 0.01, so a figure rounded to two decimals still
    // passes.
    EXPECT_NEAR ((double) stepsFile["input_integrated_lufs"], direct.integratedLoudness(), 0.006);
    EXPECT_NEAR ((double) stepsFile["input_range_lu"], direct.loudnessRange(), 0.006);
    // Makes sure the input has a range to measure; otherwise two readings of zero would agree and
    // show nothing.
    EXPECT_GT (direct.loudnessRange(), 1.0);

    // The --json run above has already written tone.ridden.wav, so this second run over the same
    // input needs --force.
    const auto table = run ({ folder["tone.wav"].getFullPathName(), "--force", "--set", "mode=Read", "--set", "tovel=6" });
    ASSERT_EQ (table.status, 0) << table.err;
    const auto lines = juce::StringArray::fromLines (juce::String (table.out).trimEnd());
    // One header line and one row for the single file, with nothing else on standard output.
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (lines[0].startsWith ("FILE"));
    EXPECT_TRUE (lines[1].startsWith ("tone.wav"));
    EXPECT_TRUE (lines[1].contains ("-20.0"));
    EXPECT_TRUE (lines[1].contains ("-14.0"));
}

// Learn: the Target comes from the file, exactly as the processor's own Learn and timer
// would set it, and the real pass then rides toward it.
TEST (RenderTool, LearnSetsTheTargetFromTheFile)
{
    TempFolder folder;
    const double rate = 48000.0;
    // Eight seconds of steady tone, to stay clear of the 6 s of voice that --learn needs.
    const auto input = sine (1, (int) (rate * 8), rate, 0.05f, 300.0);
    writeAudio (folder["voice.wav"], input, rate, 32);

    const auto result = run ({ folder["voice.wav"].getFullPathName(), "--learn", "--json" });
    ASSERT_EQ (result.status, 0) << result.err;
    const auto file = (*parseJson (result.out)["files"].getArray())[0];
    EXPECT_TRUE ((bool) file["target_learned"]);

    // The processor's own Learn over the same file, with its timer's work between blocks.
    TovelProcessor learner;
    // processBlock writes over its buffer, so the learner is given a copy and input stays as it
    // was written to the file.
    juce::AudioBuffer<float> copy (input);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.inputBuses.add (juce::AudioChannelSet::disabled());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (learner.setBusesLayout (layout));
    learner.prepareToPlay (rate, 512);
    learner.startLearn();
    juce::MidiBuffer midi;

    // Unlike rideDirectly, this runs no silence after the input: the learned Target is wanted
    // here, not the delayed audio. The timer's work must run after each block, because it is what
    // puts the learned value into the parameter.
    for (int start = 0; start < copy.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> block (copy.getArrayOfWritePointers(), 1, start, juce::jmin (512, copy.getNumSamples() - start));
        learner.processBlock (block, midi);
        learner.runTimerWork();
    }

    const float learned = learner.getRawValue (targetIndex);
    // If both sides had left the Target where it was, the comparison below would pass without
    // anything having been learned.
    EXPECT_NE (learned, -18.0f) << "the tone must have been learned";
    EXPECT_NEAR ((double) file["target_db"], learned, 1.0e-4);
}

// --save-preset writes what the other options set, as a preset that --state reads back to
// the same state; with --learn the Target learned from the input, as a ride would learn
// it. Nothing is ridden and no temporary file is left (its refusals are in the table of
// RefusesBadInputWithOneClearLine).
TEST (RenderTool, SavesTheSettingsAsAVst3Preset)
{
    TempFolder folder;
    const double rate = 48000.0;
    writeAudio (folder["voice.wav"], sine (1, (int) (rate * 8), rate, 0.05f, 300.0), rate, 32);
    const auto path = [&] (const char* name)
    { return folder[name].getFullPathName(); };

    // Unwraps a preset file, loads its state into a new processor and returns that processor's
    // parameters as XML text. Comparing this text compares the settings themselves, not the bytes
    // of the file, and a failure shows which values differ.
    const auto stateIn = [] (const juce::File& file)
    {
        juce::MemoryBlock bytes, state;
        StateFileKind kind;
        juce::String error;
        EXPECT_TRUE (file.loadFileAsData (bytes));
        EXPECT_TRUE (extractState (bytes, state, kind, error)) << error;
        EXPECT_EQ (kind, StateFileKind::vstPreset);
        TovelProcessor processor;
        processor.setStateInformation (state.getData(), (int) state.getSize());
        return processor.parameters.copyState().createXml()->toString();
    };

    // No input is given: without --learn, --save-preset works from the options alone and refuses
    // an input.
    const auto saved = run ({ "--preset", "Talk / podcast", "--set", "mode=Read", "--save-preset", path ("talk.vstpreset") });
    ASSERT_EQ (saved.status, 0) << saved.err;
    EXPECT_TRUE (juce::String (saved.out).contains ("(target -18.0 dB)")) << saved.out;
    TovelProcessor expected;
    expected.setCurrentProgram (5);
    // The plain value 2 is the choice that the command line calls Read; in the case table further
    // up, 1 is Write.
    setParameterPlainValue (expected.parameters.getParameter ("mode"), 2.0f);
    EXPECT_EQ (stateIn (folder["talk.vstpreset"]), expected.parameters.copyState().createXml()->toString());

    // From that preset again, with --learn: the target the ride's own Learn finds.
    const auto learned = run ({ "--state", path ("talk.vstpreset"), "--learn", path ("voice.wav"), "--save-preset", path ("learned.vstpreset") });
    ASSERT_EQ (learned.status, 0) << learned.err;
    // An ordinary ride from the same preset with the same --learn. The target it reports is the
    // reference for the one stored in learned.vstpreset.
    const auto ridden = run ({ path ("voice.wav"), "--state", path ("talk.vstpreset"), "--learn", "--json", "-o", path ("ridden.wav") });
    ASSERT_EQ (ridden.status, 0) << ridden.err;
    const auto target = (double) (*parseJson (ridden.out)["files"].getArray())[0]["target_db"];
    EXPECT_NE (target, -18.0);
    // expected still holds the program and the Read mode from above, so the target is the one
    // setting in which the second preset may differ from the first.
    setParameterPlainValue (expected.parameters.getParameter ("target"), (float) target);
    EXPECT_EQ (stateIn (folder["learned.vstpreset"]), expected.parameters.copyState().createXml()->toString());

    // Written in the sorted order that names() returns. ridden.wav comes from the reference ride
    // with -o; a ride during --save-preset would have added a file such as voice.ridden.wav.
    juce::StringArray names { "learned.vstpreset", "ridden.wav", "talk.vstpreset", "voice.wav" };
    EXPECT_EQ (folder.names(), names) << "nothing ridden, no temporary file left";
}

// A beat at another rate is resampled to the vocal's: same duration, same pitch.
TEST (RenderTool, BeatIsResampledToTheVocalsRate)
{
    TempFolder folder;
    // 24000 frames at 24 kHz are one second, which at the vocal's 48 kHz has to become 48000
    // frames.
    writeAudio (folder["beat.wav"], sine (2, 24000, 24000.0, 0.5f, 100.0), 24000.0, 32);

    juce::AudioBuffer<float> beat;
    juce::String error;
    ASSERT_TRUE (loadBeat (folder["beat.wav"], 48000.0, beat, error)) << error;

    EXPECT_EQ (beat.getNumChannels(), 2);
    EXPECT_EQ (beat.getNumSamples(), 48000);

    int crossings = 0;

    // Counts the changes of sign between neighbouring samples. A sine has two in each cycle, so
    // 100 cycles give about 200; samples merely relabelled with the new rate, without resampling,
    // would fail the length check above.
    for (int i = 1; i < beat.getNumSamples(); ++i)
        crossings += (beat.getSample (0, i - 1) < 0.0f) != (beat.getSample (0, i) < 0.0f) ? 1 : 0;

    EXPECT_NEAR (crossings, 200, 2); // 100 Hz for one second
    // Looks at samples 1000 to 46999 and leaves out both ends, where the resampler's filter runs
    // in and out and the level may differ from 0.5.
    EXPECT_NEAR (beat.getMagnitude (0, 1000, 46000), 0.5f, 0.01f);
}

// The CSV holds one row per history point, 60 a second, and the PNG is the whole ride.
TEST (RenderTool, WritesTheRideAsCsvAndPicture)
{
    TempFolder folder;
    writeAudio (folder["take.wav"], sine (1, 96000, 48000.0, 0.1f, 440.0), 48000.0, 24);

    // Read mode with a fixed value makes the gain known in advance: it settles at -12 dB, whatever
    // the level of the tone.
    const auto result = run ({ folder["take.wav"].getFullPathName(), "-q", "--set", "mode=Read", "--set", "tovel=-12", "--csv", folder["ride.csv"].getFullPathName(), "--plot", folder["ride.png"].getFullPathName() });
    ASSERT_EQ (result.status, 0) << result.err;

    juce::StringArray rows;
    rows.addLines (folder["ride.csv"].loadFileAsString().trimEnd());
    // 96000 samples at 48 kHz are 2 seconds, and 60 points a second make 120 rows below the header
    // line.
    ASSERT_EQ (rows.size(), 1 + 120);
    EXPECT_EQ (rows[0], "time_s,in_db,out_db,gain_db,active");

    // Row 0 is the header, so row 120 is the last point. It is used because the gain has settled
    // by then, while the first rows still show it moving.
    const auto last = juce::StringArray::fromTokens (rows[120], ",", "");
    ASSERT_EQ (last.size(), 5);
    // A point carries the time at which its stretch ends, so row i is at i / 60 s and the last one
    // at 2.0, not at 119 / 60.
    EXPECT_NEAR (last[0].getDoubleValue(), 2.0, 1.0e-4);
    EXPECT_NEAR (last[3].getDoubleValue(), -12.0, 0.01);
    EXPECT_NEAR (last[2].getDoubleValue(), last[1].getDoubleValue() - 12.0, 0.02);
    EXPECT_EQ (last[4], "1");

    const auto picture = juce::ImageFileFormat::loadFrom (folder["ride.png"]);
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), 1600);
    EXPECT_EQ (picture.getHeight(), 600);
}

// In the picture the gold gain trace sits where its value belongs in the strip, and the
// level traces break where the vocal is inactive.
TEST (RenderTool, PlotDrawsTheTracesInPlace)
{
    // 600 points over 10 seconds with constant levels, so each trace is a flat line whose height
    // can be worked out. Points 200 to 400 are inactive, which is about 3.3 to 6.7 s.
    RideTrace points;

    for (int i = 1; i <= 600; ++i)
        points.add ({ i / 60.0, -30.0f, -24.0f, 6.0f, i < 200 || i > 400 });

    const auto image = drawRidePlot (points, 10.0, -18.0f, -45.0f, "test");
    const int height = 600;
    // The strip: 70 px high, ending 14 + 22 px above the bottom; +6 dB is a quarter above its middle.
    const float stripTop = (float) height - 36.0f - 70.0f;
    // The strip starts at 600 - 36 - 70 = 494 and its middle is at 529. Half its height, 35 px,
    // stands for 24 dB, so +6 dB lies 8.75 px above the middle, at y = 520 after rounding.
    const int gainY = juce::roundToInt (stripTop + 35.0f - 6.0f / 24.0f * 35.0f);

    // The colour limits are loose, so that the blended edge pixels of an antialiased line still
    // count as the trace.
    auto isGold = [] (juce::Colour c)
    { return c.getRed() > 200 && c.getGreen() > 150 && c.getBlue() < 100; };
    auto isWhite = [] (juce::Colour c)
    { return c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200; };
    // True when a pixel of column x between y0 and y1, both included, passes the test. Callers
    // give a few pixels either way, since a line has a width and may be rounded to a neighbouring
    // row.
    auto columnHas = [&] (int x, int y0, int y1, const std::function<bool (juce::Colour)>& test)
    {
        for (int y = y0; y <= y1; ++y)
            if (test (image.getPixelAt (x, y)))
                return true;
        return false;
    };

    // Column 800 is about 4.9 s in, inside the inactive stretch, so this also shows that the gain
    // trace carries on where the level traces break. The next check finds no gold higher in the
    // strip.
    EXPECT_TRUE (columnHas (800, gainY - 2, gainY + 2, isGold));
    EXPECT_FALSE (columnHas (800, (int) stripTop, gainY - 4, isGold));

    // Level area 38 .. stripTop - 10; -24 dB lies 24/60 of it down from the top.
    const float levelBottom = stripTop - 10.0f;
    // The area runs from y = 38 to 484, with -60 dB at the bottom. -24 dB is 36 dB above that, 36
    // / 60 of 446 px = 267.6 px, which gives y = 216 after rounding.
    const int outY = juce::roundToInt (levelBottom - 36.0f / 60.0f * (levelBottom - 38.0f));
    // Time runs across from x = 50 to 1568. Point 100 of 600 falls near x = 303, before the break,
    // and point 300 at x = 809, in the middle of it.
    const int activeX = 50 + (int) (100.0 / 600.0 * (1568 - 50));
    const int silentX = 50 + (int) (300.0 / 600.0 * (1568 - 50));
    EXPECT_TRUE (columnHas (activeX, outY - 2, outY + 2, isWhite));
    EXPECT_FALSE (columnHas (silentX, outY - 2, outY + 2, isWhite));
}
