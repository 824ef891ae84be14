// What one frame of the editor costs with the software renderer: the whole window at the
// default and the largest size, and the graph alone with its static layer already drawn
// (its normal repaint, about 60 times a second while audio runs). Besides those: the very
// first frame of a new editor, when every cached layer is still to be drawn; the graph's
// area of the window as a host repaints it; and a typical frame while audio runs: the
// areas the editor's tick asks for, painted as the window does it.

#include <editor/EditorTestSupport.h>
#include <editor/FontSet.h>
#include <editor/RideGraph.h>
#include <editor/TovelEditor.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace
{
/** A full 10 seconds of a vocal with two gaps and a moving ride. */
void fillHistory (TovelProcessor& processor)
{
    for (int i = 0; i < historySize; ++i)
    {
        const double t = i / 60.0;
        auto& point = processor.history[(size_t) i];
        const bool active = ! ((t > 3.0 && t < 3.8) || (t > 6.5 && t < 7.2));
        const double level = -24.0 + 7.0 * std::sin (t * 2.3) + 3.0 * std::sin (t * 9.1);
        const double gain = juce::jlimit (-6.0, 9.0, -18.0 - level) * 0.6;
        point.inDb = (float) level;
        point.outDb = (float) (level + gain);
        point.gainDb = (float) gain;
        point.active = active;
    }

    processor.historyWriteIndex = historySize - 1;
}

/** A processor with a full history and its editor at a width, in the design's proportions. */
struct EditorOfWidth
{
    explicit EditorOfWidth (int width)
    {
        fillHistory (processor);
        editor = std::make_unique<TovelEditor> (processor);
        editor->setSize (width, width * 680 / 1120);
    }

    ~EditorOfWidth() { editor.reset(); }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    TovelProcessor processor;
    std::unique_ptr<TovelEditor> editor;
};

void editorPaint (benchmark::State& state)
{
    EditorOfWidth scene ((int) state.range (0));
    auto& editor = scene.editor;
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}

void editorFirstFrame (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    TovelProcessor processor;
    fillHistory (processor);
    juce::Image image (juce::Image::ARGB, 1120, 680, true);

    for (auto _ : state)
    {
        state.PauseTiming();
        auto editor = std::make_unique<TovelEditor> (processor);
        state.ResumeTiming();

        {
            juce::Graphics g (image);
            editor->paintEntireComponent (g, true);
        }

        benchmark::DoNotOptimize (image.getPixelData());
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}

/** Paints the editor clipped to the given areas, as a host repaints what a tick asked for,
    with the ride moving on by one point every frame. */
void editorAreasRepaint (benchmark::State& state, const std::function<juce::RectangleList<int> (TovelEditor&)>& areasOf)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    TovelProcessor processor;
    fillHistory (processor);
    auto editor = std::make_unique<TovelEditor> (processor);
    const auto areas = areasOf (*editor);

    juce::Image image (juce::Image::ARGB, 1120, 680, true);

    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true); // the first frame draws the layers
    }

    int frame = 0;

    for (auto _ : state)
    {
        processor.historyWriteIndex = frame % historySize;
        processor.rideState.currentGainDb = (float) (frame % 13) - 6.0f;
        ++frame;

        juce::Graphics g (image);
        g.reduceClipRegion (areas);
        editor->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelData());
    }

    editor.reset();
}

void editorGraphArea (benchmark::State& state)
{
    editorAreasRepaint (state, [] (TovelEditor& editor)
                        { return juce::RectangleList<int> (editor.getRideGraph().getBoundsInParent()); });
}

/** The processor time the calling thread has used, as real-window.sh reads it for the
    message thread. */
double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1e-9;
}

/** What bench/real-window.sh plays into the program: two of jack_metro's metronomes, each
    a sine tone with a 1 % attack and a 10 % decay repeated at its tempo, summed into the
    vocal's left channel (the right one stays silent, as the program's second input is
    left unconnected there). */
class MetronomeInput
{
public:
    MetronomeInput()
    {
        addMetronome (120.0, 220.0, 0.05, 350.0);
        addMetronome (43.0, 330.0, 0.12, 900.0);
    }

    void fill (juce::AudioBuffer<float>& buffer)
    {
        buffer.clear();
        auto* left = buffer.getWritePointer (0);

        for (auto& metronome : metronomes)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                left[i] += metronome.wave[metronome.position];
                metronome.position = (metronome.position + 1) % metronome.wave.size();
            }
        }
    }

    static constexpr double sampleRate = 48000.0;

private:
    struct Metronome
    {
        std::vector<float> wave; // one beat
        size_t position = 0;
    };

    void addMetronome (double bpm, double frequency, double amplitude, double durationMs)
    {
        const auto toneLength = (int) (sampleRate * durationMs / 1000.0);
        const auto attack = toneLength / 100;
        const auto decay = toneLength / 10;
        Metronome metronome;
        metronome.wave.assign ((size_t) (60.0 * sampleRate / bpm), 0.0f);

        for (int i = 0; i < toneLength; ++i)
        {
            double envelope = 1.0;

            if (i < attack)
                envelope = (double) i / attack;
            else if (i >= toneLength - decay)
                envelope = (double) (toneLength - i) / decay;

            metronome.wave[(size_t) i] = (float) (amplitude * envelope * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate));
        }

        metronomes.push_back (std::move (metronome));
    }

    std::vector<Metronome> metronomes;
};

/** The processor as real-window.sh runs it in the standalone program: its saved Target,
    Ignore Below and Follow Beat, stereo in and out without the Beat bus, 256-sample blocks
    at 48 kHz (the JACK server's), fed with the metronomes. */
struct PlayingProcessor
{
    explicit PlayingProcessor (TovelProcessor& p)
        : processor (p)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.inputBuses.add (juce::AudioChannelSet::disabled());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor.setBusesLayout (layout);

        for (const auto& [id, value] : { std::pair ("target", -30.0f), std::pair ("floor", -70.0f), std::pair ("beat", 50.0f) })
            setParameterPlainValue (processor.parameters.getParameter (id), value);

        processor.prepareToPlay (MetronomeInput::sampleRate, blockSize);
    }

    ~PlayingProcessor() { processor.releaseResources(); }

    void play (double seconds)
    {
        for (int n = juce::roundToInt (seconds * MetronomeInput::sampleRate / blockSize); --n >= 0;)
        {
            input.fill (buffer);
            processor.processBlock (buffer, midi);
        }
    }

    static constexpr int blockSize = 256;
    TovelProcessor& processor;
    MetronomeInput input;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
};

/** One frame as the window makes it while audio runs: the processor plays the input that
    real-window.sh plays into the program for the editor timer's 16 ms (not timed), the
    editor's tick asks for what moved, and the window's buffer clears those areas and
    paints them, as the framework's Linux window does. Also reported as the share of one
    core at the timer's 62.5 frames a second, beside what real-window.sh measures: that
    figure also holds the framework's work per frame (its timers, the copy to the X
    server), which is not painted here. */
void editorTick (benchmark::State& state)
{
    EditorOfWidth scene ((int) state.range (0));
    auto& editor = scene.editor;
    const int width = editor->getWidth();
    const int height = editor->getHeight();
    editor->setVisible (true); // repaints of hidden components go nowhere

    PlayingProcessor playing (scene.processor);
    playing.play (14.0); // as real-window.sh waits: the graph holds 10 seconds of it, and more

    auto* recorder = new editortest::RepaintRecorder();
    editor->setCachedComponentImage (recorder); // owned by the editor

    juce::Image image (juce::Image::ARGB, width, height, true);
    editor->refresh();

    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true); // the first frame draws the layers
    }

    auto nextTick = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        playing.play (0.016);
        nextTick += std::chrono::milliseconds (16);
        std::this_thread::sleep_until (nextTick);
        const auto started = threadCpuSeconds();

        recorder->areas.clear();
        editor->refresh();
        juce::RectangleList<int> areas;

        for (const auto& area : recorder->areas)
            areas.add (area.isEmpty() ? editor->getLocalBounds() : area);

        for (const auto& area : areas)
            image.clear (area);

        juce::Graphics g (image);
        g.reduceClipRegion (areas);
        editor->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelData());
        state.SetIterationTime (threadCpuSeconds() - started);
    }

    // Seconds per frame times 62.5 frames a second, in percent.
    state.counters["coreAt62.5fps%"] = benchmark::Counter (1.0 / 6250.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void graphRepaint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    TovelProcessor processor;
    fillHistory (processor);
    FontSet fonts = FontSet::createEmbedded();
    RideGraph graph (processor, fonts);
    graph.setSize (540, 560);

    juce::Image image (juce::Image::ARGB, 540, 560, true);

    {
        juce::Graphics g (image);
        graph.paintEntireComponent (g, false); // draws the static layer once
    }

    for (auto _ : state)
    {
        juce::Graphics g (image);
        graph.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}
} // namespace

BENCHMARK (editorPaint)->Name ("EditorPaint/whole")->Arg (1120)->Arg (2240)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (graphRepaint)->Name ("EditorPaint/graphWithValidLayer/1120x680")->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (editorFirstFrame)->Name ("EditorPaint/firstFrameColdCaches/1120x680")->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (editorGraphArea)->Name ("EditorPaint/graphAreaOfTheWindow/1120x680")->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (editorTick)->Name ("EditorPaint/tickWithMovingRide")->Arg (1120)->Arg (2240)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (250)->Repetitions (3)->ReportAggregatesOnly (true);
