#include "EditorTestSupport.h"

#include <editor/JuceCompat.h>
#include <editor/LayerImage.h>
#include <editor/Palette.h>
#include <editor/TovelEditor.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace
{
/** The number of pixels in which two images of the same size differ. */
int countDifferentPixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return a.getWidth() * a.getHeight() + b.getWidth() * b.getHeight();

    int different = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            different += a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB() ? 1 : 0;

    return different;
}

/** Paints the whole editor as a window at the given physical scale would. */
juce::Image paintEditor (TovelEditor& editor, float scale)
{
    juce::Image canvas (juce::Image::ARGB, juce::roundToInt ((float) editor.getWidth() * scale), juce::roundToInt ((float) editor.getHeight() * scale), true);
    juce::Graphics g (canvas);
    g.addTransform (juce::AffineTransform::scale (scale));
    editor.paintEntireComponent (g, true);
    return canvas;
}

/** A ride with gaps, so that the traces, the handle and the readout show something. */
void fillHistory (TovelProcessor& processor)
{
    for (int i = 0; i < historySize; ++i)
    {
        auto& point = processor.history[(size_t) i];
        point.inDb = -24.0f + 8.0f * std::sin ((float) i * 0.05f);
        point.outDb = -18.0f + 3.0f * std::sin ((float) i * 0.05f);
        point.gainDb = 6.0f * std::sin ((float) i * 0.02f);
        point.active = (i / 97) % 3 != 1;
    }

    processor.historyWriteIndex = historySize - 1;
    processor.rideState.currentGainDb = 4.5f;
}

struct EditorLayer : public ::testing::Test
{
    EditorLayer()
    {
        fillHistory (processor);
        editor = std::make_unique<TovelEditor> (processor);
    }

    TovelProcessor processor;
    std::unique_ptr<TovelEditor> editor;
};
} // namespace

//==============================================================================
TEST_F (EditorLayer, AfterEveryChangeTheWindowLooksLikeAFreshEditorsWindow)
{
    // An editor that has painted before, and so holds its layer, must show exactly what an
    // editor that never painted shows for the same state: a stale part of the layer (or a
    // stale graph layer inside it) shows as differing pixels.
    struct Step
    {
        const char* name;
        std::function<void()> change;
        float scale;
    };

    const auto parameter = [this] (const char* id, float value)
    { return [this, id, value]
      { editortest::setPlain (processor, id, value); }; };

    const Step steps[] = {
        { "nothing changed", [] {}, 1.0f },
        { "target", parameter ("target", -26.0f), 1.0f },
        { "ignore below", parameter ("floor", -52.0f), 1.0f },
        { "range up", parameter ("up", 3.5f), 1.0f },
        { "range down", parameter ("down", 11.0f), 1.0f },
        { "read mode", parameter ("mode", 2.0f), 1.0f },
        { "ride automation", parameter ("tovel", -7.0f), 1.0f },
        { "a knob no picture but its own shows", parameter ("speed", 35.0f), 1.0f },
        { "breaths knob", parameter ("quiet", 4.0f), 1.0f },
        { "new history and gain", [this]
          { processor.historyWriteIndex = 200; processor.rideState.currentGainDb = -3.0f; },
          1.0f },
        { "window scale 2", [] {}, 2.0f },
        { "target at scale 2", parameter ("target", -10.0f), 2.0f },
        { "resized", [this]
          { editor->setSize (840, 510); },
          1.0f },
        { "floor after the resize", parameter ("floor", -40.0f), 1.0f },
        { "largest size", [this]
          { editor->setSize (2240, 1360); },
          1.0f },
    };

    paintEditor (*editor, 1.0f);

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.change();

        TovelEditor fresh (processor);
        fresh.setSize (editor->getWidth(), editor->getHeight());

        EXPECT_EQ (countDifferentPixels (paintEditor (*editor, step.scale), paintEditor (fresh, step.scale)), 0);
    }
}

TEST_F (EditorLayer, RepaintsReuseTheLayerAndAChangeRedrawsOnlyItsPart)
{
    const auto& layer = editor->getStaticLayer();
    paintEditor (*editor, 1.0f);
    const int afterFirst = layer.getDrawCount();
    const auto* pixels = compat::pixelDataOf (layer.getImage());
    ASSERT_GT (afterFirst, 0);

    // Frames with only moving things changed leave the layer alone.
    processor.historyWriteIndex = 10;
    processor.rideState.currentGainDb = -2.0f;
    paintEditor (*editor, 1.0f);
    paintEditor (*editor, 1.0f);
    EXPECT_EQ (layer.getDrawCount(), afterFirst);

    // A knob's value redraws that knob's area of the same image.
    editortest::setPlain (processor, "output", 6.0f);
    paintEditor (*editor, 1.0f);
    EXPECT_EQ (layer.getDrawCount(), afterFirst + 1);
    EXPECT_EQ (compat::pixelDataOf (layer.getImage()), pixels);

    // A new size or scale makes a new picture at the window's physical resolution.
    paintEditor (*editor, 2.0f);
    EXPECT_EQ (layer.getDrawCount(), afterFirst + 2);
    EXPECT_EQ (layer.getImage().getWidth(), 2240);
    EXPECT_EQ (layer.getImage().getHeight(), 1360);
}

TEST_F (EditorLayer, ARepaintOfOnePartDrawsTheSamePixelsAsAWholeFrame)
{
    // A host repaints the graph, the fader and the status strip on their own; each such
    // clipped paint must give the same pixels in its area as a paint of the whole window.
    paintEditor (*editor, 1.0f);
    editortest::setPlain (processor, "target", -21.0f);
    processor.historyWriteIndex = 321;

    TovelEditor fresh (processor);
    const auto whole = paintEditor (fresh, 1.0f);

    for (const auto& area : { editor->getRideGraph().getBoundsInParent(), editor->getRideFader().getBoundsInParent(), TovelEditor::statusStripArea (1120, 680, 1.0f), juce::Rectangle<int> (1000, 300, 120, 97) })
    {
        SCOPED_TRACE (area.toString());
        juce::Image canvas (juce::Image::ARGB, 1120, 680, true);

        {
            juce::Graphics g (canvas);
            g.reduceClipRegion (area);
            editor->paintEntireComponent (g, true);
        }

        int different = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                different += canvas.getPixelAt (x, y).getARGB() != whole.getPixelAt (x, y).getARGB() ? 1 : 0;

        EXPECT_EQ (different, 0);
        EXPECT_EQ (canvas.getPixelAt (area.getX() - 1, area.getY()).getARGB(), 0u) << "painted outside the clip";
    }
}

//==============================================================================
namespace
{
/** Something of everything a cached picture holds: plain areas, thin lines, a curve, text,
    and content right at the edges. */
void drawSample (juce::Graphics& g, int width, int height)
{
    g.fillAll (Palette::background);
    g.setColour (Palette::panel);
    g.fillRoundedRectangle (10.0f, 10.0f, (float) width - 20.0f, (float) height - 20.0f, 12.0f);
    g.setColour (Palette::border);
    g.fillRect (0, height / 2, width, 1);
    g.fillRect (width - 1, 0, 1, height);
    g.setColour (Palette::text);
    g.drawEllipse (40.0f, 30.0f, 50.0f, 50.0f, 2.0f);
    g.setFont (12.0f);
    g.drawText ("LAYER 123", 100, 20, 120, 20, juce::Justification::centredLeft);
}

juce::Image paintLayerImage (const LayerImage& layer, float width, float height, float scale, juce::Rectangle<int> clip, bool direct)
{
    juce::Image canvas (juce::Image::ARGB, (int) std::ceil (width * scale), (int) std::ceil (height * scale), true);
    juce::Graphics g (canvas);
    g.fillAll (juce::Colours::magenta); // shows any pixel that is not covered exactly
    g.reduceClipRegion (clip);
    g.addTransform (juce::AffineTransform::scale (scale));

    if (direct)
        g.drawImageTransformed (layer.getImage(), juce::AffineTransform::scale (width / (float) layer.getImage().getWidth(), height / (float) layer.getImage().getHeight()));
    else
        layer.draw (g, width, height);

    return canvas;
}
} // namespace

TEST (LayerImageDrawing, GivesExactlyThePixelsOfCopyingTheImage)
{
    struct Case
    {
        const char* name;
        float scale;
        juce::Rectangle<int> clip; // in canvas pixels
    };

    const Case cases[] = {
        { "whole canvas", 1.0f, { 0, 0, 1000, 1000 } },
        { "clipped to an area ending inside runs", 1.0f, { 37, 21, 141, 77 } },
        { "clipped at the right edge", 1.0f, { 250, 0, 70, 203 } },
        { "scale 2", 2.0f, { 0, 0, 1000, 1000 } },
        { "scale 2, clipped", 2.0f, { 101, 57, 333, 91 } },
        { "scale 1.5, drawn as a whole", 1.5f, { 0, 0, 1000, 1000 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const float width = 320.0f, height = 203.0f;
        LayerImage layer;
        layer.reset (juce::roundToInt (width * c.scale), juce::roundToInt (height * c.scale));

        {
            juce::Graphics g (layer.getImage());
            g.addTransform (juce::AffineTransform::scale (c.scale));
            drawSample (g, (int) width, (int) height);
        }

        layer.update (layer.getImage().getBounds());

        EXPECT_EQ (countDifferentPixels (paintLayerImage (layer, width, height, c.scale, c.clip, false),
                                         paintLayerImage (layer, width, height, c.scale, c.clip, true)),
                   0);

        // Drawing into part of the image and looking at that part again keeps it exact.
        {
            juce::Graphics g (layer.getImage());
            g.reduceClipRegion (juce::Rectangle<int> (30, 25, 90, 60) * c.scale);
            g.fillAll (Palette::gold);
        }

        layer.update ((juce::Rectangle<int> (30, 25, 90, 60) * c.scale));

        EXPECT_EQ (countDifferentPixels (paintLayerImage (layer, width, height, c.scale, c.clip, false),
                                         paintLayerImage (layer, width, height, c.scale, c.clip, true)),
                   0);
    }
}
