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

#include <cmath>
#include <functional>
#include <memory>

namespace
{
/** A full 10 seconds of a vocal with two gaps and a moving ride. */
void fillHistory (TovelProcessor& processor)
{
    for (int i = 0; i < historySize; ++i)
    {
        const double t = i / 60.0;
        auto& point = processor.history[(size_t) i];
        const bool active = !((t > 3.0 && t < 3.8) || (t > 6.5 && t < 7.2));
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

/** One frame as the window makes it while audio runs: the history moves on by a point of
    a tone that starts and stops (as bench/real-window.sh feeds the program), the ride and
    the level move, the editor's tick asks for what moved, and the window's buffer clears
    those areas and paints them, as the framework's Linux window does. Also reported as the
    share of one core at the timer's 62.5 frames a second, the figure real-window.sh
    measures. */
void editorTick (benchmark::State& state)
{
    EditorOfWidth scene ((int) state.range (0));
    auto& processor = scene.processor;
    auto& editor = scene.editor;
    const int width = editor->getWidth();
    const int height = editor->getHeight();
    editor->setVisible (true); // repaints of hidden components go nowhere

    auto* recorder = new editortest::RepaintRecorder();
    editor->setCachedComponentImage (recorder); // owned by the editor

    juce::Image image (juce::Image::ARGB, width, height, true);
    editor->refresh();

    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true); // the first frame draws the layers
    }

    int frame = 0;

    for (auto _ : state)
    {
        const bool sounding = frame % 30 < 21; // 0.35 s of every 0.5 s
        const float gain = -9.0f + 4.0f * std::sin ((float) frame * 0.05f);
        const int index = (processor.historyWriteIndex.load() + 1) % historySize;
        auto& point = processor.history[(size_t) index];
        point.inDb = sounding ? -9.0f : -100.0f;
        point.outDb = sounding ? -9.0f + gain : -100.0f;
        point.gainDb = gain;
        point.active = sounding;
        processor.historyWriteIndex = index;
        processor.rideState.currentGainDb = gain;
        processor.rideState.vocalLevelDb = sounding ? -9.0f : -100.0f;
        processor.rideState.vocalActive = sounding;
        ++frame;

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
BENCHMARK (editorTick)->Name ("EditorPaint/tickWithMovingRide")->Arg (1120)->Arg (2240)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
