/*
 * Checks the layout of a ride graph, the traces it builds from a history ring, and the background
 * picture it caches between paints. Plain sizes go into computeGeometry, whose result places
 * decibels and ages on the canvas; buildTraces combines it with the ring and the write index into
 * paths, which shapeOf reduces to counts and end points. The layer tests paint a real graph into
 * an image and then inspect the cached picture: its identity shows whether it was rebuilt, its
 * pixels what it holds. A paint must come first, since no picture exists before one.
 */
#include "EditorTestSupport.h"

#include <editor/FontSet.h>
#include <editor/Palette.h>
#include <editor/RideGraph.h>

#include <gtest/gtest.h>

namespace
{
// What the trace tests compare instead of whole paths. With zero points, first and last keep their
// default (0, 0) and mean nothing, so check the counts first.
struct PathShape
{
    int subPaths = 0;
    int points = 0;
    juce::Point<float> first;
    juce::Point<float> last;
};

// A sub-path start counts both as a sub-path and as a point, so start, line, start gives two
// sub-paths and three points. Curves and close elements are passed over.
PathShape shapeOf (const juce::Path& path)
{
    PathShape shape;
    juce::Path::Iterator it (path);

    while (it.next())
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            ++shape.subPaths;

        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
        {
            // Tested before the count goes up, so only the very first point of the path is kept,
            // not the first of each sub-path.
            if (shape.points == 0)
                shape.first = { it.x1, it.y1 };

            shape.last = { it.x1, it.y1 };
            ++shape.points;
        }
    }

    return shape;
}

// Writes every field of every point, active included, so gaps made for one case do not leak into
// the next.
void fillRing (HistoryRing& ring, float inDb, float outDb, float gainDb, bool active)
{
    for (auto& point : ring)
    {
        point.inDb = inDb;
        point.outDb = outDb;
        point.gainDb = gainDb;
        point.active = active;
    }
}

/** The ring position of the point with the given age (0 oldest) when writeIndex is the newest. */
size_t ringSlot (int writeIndex, int age)
{
    // The oldest point sits just after the newest, in the slot to be overwritten next. With
    // writeIndex 123, age 0 is slot 124, and age historySize - 1 wraps round to slot 123 itself.
    return (size_t) ((writeIndex + 1 + age) % historySize);
}
} // namespace

TEST (RideGraphGeometry, EditorGraph)
{
    const auto g = RideGraph::computeGeometry (540.0f, 560.0f);
    EXPECT_FLOAT_EQ (g.contentWidth, 508.0f);
    EXPECT_FLOAT_EQ (g.right, 524.0f);
    EXPECT_EQ (g.header, juce::Rectangle<float> (16.0f, 14.0f, 508.0f, 18.0f));
    EXPECT_FLOAT_EQ (g.levelTop, 38.0f);
    // From the bottom up: 560 less a 14 px margin is 546, less the 70 px strip is 476, less a 10
    // px gap is 466.
    EXPECT_FLOAT_EQ (g.levelBottom, 466.0f);
    EXPECT_FLOAT_EQ (g.levelHeight, 428.0f);
    EXPECT_FLOAT_EQ (g.stripTop, 476.0f);
    EXPECT_FLOAT_EQ (g.stripTop + g.stripHeight, 546.0f);

    // The level scale spans 0 to -60 dB, so -18 dB lies 18 / 60 * 428 = 128.4 px below the top at
    // 38.
    EXPECT_NEAR (g.levelY (-18.0f), 166.4f, 1.0e-4f);
    EXPECT_NEAR (g.levelY (-12.0f), 123.6f, 1.0e-4f);
    EXPECT_FLOAT_EQ (g.gainY (0.0f), 511.0f);
    // Level traces start 34 px further right than the gain trace but end at the same edge, so a
    // point of one age has a different x in the two plots, except for the newest.
    EXPECT_FLOAT_EQ (g.levelX (0), 50.0f);
    EXPECT_FLOAT_EQ (g.levelX (historySize - 1), 524.0f);
    EXPECT_FLOAT_EQ (g.gainX (0), 16.0f);
    EXPECT_FLOAT_EQ (g.gainX (historySize - 1), 524.0f);
}

TEST (RideGraphGeometry, ValuesOutsideTheScalesRunAlongTheEdges)
{
    const auto g = RideGraph::computeGeometry (540.0f, 560.0f);

    struct Case
    {
        float decibels;
        float levelY;
        float gainY;
    };

    // Levels clamp to -60..0 dB and gains to -24..24 dB. Without the clamp a level of 6 dB would
    // land at 38 - 42.8, above the graph. The gain strip has 35 px on each side of zero, so 6 dB
    // moves a quarter of that, 8.75 px.
    const Case cases[] = {
        { -100.0f, 466.0f, 546.0f },
        { -60.0f, 466.0f, 546.0f },
        { 0.0f, 38.0f, 511.0f },
        { 6.0f, 38.0f, 511.0f - 35.0f / 4.0f },
        { 24.0f, 38.0f, 476.0f },
        { 40.0f, 38.0f, 476.0f },
        { -24.0f, 466.0f - 36.0f / 60.0f * 428.0f, 546.0f },
    };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (g.levelY (c.decibels), c.levelY, 1.0e-4f) << c.decibels;
        EXPECT_NEAR (g.gainY (c.decibels), c.gainY, 1.0e-4f) << c.decibels;
    }
}

TEST (RideGraphGeometry, SmallGraphsShrinkToZeroNeverBelow)
{
    struct Case
    {
        float width, height;
        float contentWidth, headerHeight, levelHeight, stripHeight;
    };

    // Space goes to the header first, then the strip, and the level plot gets what is left. Height
    // 100 has 72 px inside the margins; header 18 and gap 6 leave 48 for the strip. At 150 the
    // strip has its full 70 and, after the 10 px gap, the level plot gets 18.
    const Case cases[] = {
        { 20.0f, 28.0f, 0.0f, 0.0f, 0.0f, 0.0f },
        { 60.0f, 10.0f, 28.0f, 0.0f, 0.0f, 0.0f },
        { 100.0f, 40.0f, 68.0f, 12.0f, 0.0f, 0.0f },
        { 100.0f, 100.0f, 68.0f, 18.0f, 0.0f, 48.0f },
        { 100.0f, 130.0f, 68.0f, 18.0f, 0.0f, 70.0f },
        { 100.0f, 150.0f, 68.0f, 18.0f, 18.0f, 70.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        const auto g = RideGraph::computeGeometry (c.width, c.height);
        EXPECT_FLOAT_EQ (g.contentWidth, c.contentWidth);
        EXPECT_FLOAT_EQ (g.header.getHeight(), c.headerHeight);
        EXPECT_FLOAT_EQ (g.levelHeight, c.levelHeight);
        EXPECT_FLOAT_EQ (g.stripHeight, c.stripHeight);
        // Under 28 px the two 14 px margins overlap and height - 14 falls above the top margin, so
        // the limit becomes 14.
        EXPECT_LE (g.stripTop + g.stripHeight, juce::jmax (14.0f, c.height - 14.0f) + 1.0e-4f);
    }
}

//==============================================================================
class RideGraphTraces : public ::testing::Test
{
protected:
    RideGraph::Geometry geometry = RideGraph::computeGeometry (540.0f, 560.0f);
    // Left unfilled by the first test, which counts on fresh points being inactive with a gain of
    // 0 dB.
    HistoryRing ring;
    // Reused for many builds in a row, so the counts below hold only if buildTraces empties the
    // paths before filling them.
    RideGraph::Traces traces;
};

TEST_F (RideGraphTraces, NoAudioYetGivesOnlyAFlatGainLine)
{
    RideGraph::buildTraces (geometry, ring, 0, traces);

    EXPECT_TRUE (traces.in.isEmpty());
    EXPECT_TRUE (traces.out.isEmpty());

    const auto gain = shapeOf (traces.gain);
    EXPECT_EQ (gain.subPaths, 1);
    EXPECT_EQ (gain.points, historySize);
    EXPECT_EQ (gain.first, juce::Point<float> (16.0f, 511.0f));
    EXPECT_EQ (gain.last, juce::Point<float> (524.0f, 511.0f));
}

TEST_F (RideGraphTraces, InactivePointsBreakLevelTracesButNeverTheGainTrace)
{
    struct Case
    {
        const char* name;
        std::vector<int> inactiveAges;
        int levelSubPaths;
        int levelPoints;
    };

    // Neighbouring inactive points make one break, not one each. An inactive point at either end
    // only shortens the trace, as there is nothing on its far side to start a second sub-path.
    const Case cases[] = {
        { "all active", {}, 1, historySize },
        { "one gap", { 300 }, 2, historySize - 1 },
        { "gap of three", { 100, 101, 102 }, 2, historySize - 3 },
        { "two gaps", { 10, 400 }, 3, historySize - 2 },
        { "oldest inactive", { 0 }, 1, historySize - 1 },
        { "newest inactive", { historySize - 1 }, 1, historySize - 1 },
    };

    // Moves the ring's wrap along the trace: just before the newest point, somewhere inside, and
    // not within it at all. The wrap itself must never show as a break.
    for (const int writeIndex : { 0, 417, historySize - 1 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + ", write index " + juce::String (writeIndex));
            fillRing (ring, -20.0f, -18.0f, 2.0f, true);

            for (const int age : c.inactiveAges)
                ring[ringSlot (writeIndex, age)].active = false;

            RideGraph::buildTraces (geometry, ring, writeIndex, traces);

            const auto in = shapeOf (traces.in);
            const auto out = shapeOf (traces.out);
            EXPECT_EQ (in.subPaths, c.levelSubPaths);
            EXPECT_EQ (out.subPaths, c.levelSubPaths);
            EXPECT_EQ (in.points, c.levelPoints);
            EXPECT_EQ (out.points, c.levelPoints);

            const auto gain = shapeOf (traces.gain);
            EXPECT_EQ (gain.subPaths, 1);
            EXPECT_EQ (gain.points, historySize);
        }
    }
}

TEST_F (RideGraphTraces, OldestPointIsAtTheLeftAndNewestAtTheRight)
{
    fillRing (ring, -30.0f, -30.0f, 0.0f, true);
    // Oldest and newest are then neighbours in memory, slots 124 and 123, yet belong at opposite
    // edges. Each gets its own values, and the level changes touch only one trace apiece, so a
    // swapped end or trace would show.
    const int writeIndex = 123;
    ring[ringSlot (writeIndex, 0)].inDb = -6.0f;
    ring[ringSlot (writeIndex, 0)].gainDb = 24.0f;
    ring[(size_t) writeIndex].outDb = -54.0f;
    ring[(size_t) writeIndex].gainDb = -24.0f;

    RideGraph::buildTraces (geometry, ring, writeIndex, traces);

    const auto in = shapeOf (traces.in);
    EXPECT_EQ (in.first, juce::Point<float> (50.0f, geometry.levelY (-6.0f)));
    EXPECT_EQ (in.last, juce::Point<float> (524.0f, geometry.levelY (-30.0f)));

    const auto out = shapeOf (traces.out);
    EXPECT_EQ (out.last, juce::Point<float> (524.0f, geometry.levelY (-54.0f)));

    const auto gain = shapeOf (traces.gain);
    EXPECT_EQ (gain.first, juce::Point<float> (16.0f, 476.0f));
    EXPECT_EQ (gain.last, juce::Point<float> (524.0f, 546.0f));
}

//==============================================================================
class RideGraphLayer : public ::testing::Test
{
protected:
    RideGraphLayer() { graph.setSize (540, 560); }

    /** Paints the graph as a window at the given scale would, and returns the canvas. */
    juce::Image paintAt (float scale)
    {
        juce::Image canvas (juce::Image::ARGB, juce::roundToInt (540 * scale), juce::roundToInt (560 * scale), true);
        juce::Graphics g (canvas);
        // The scale reaches the graph only through this context, so the transform must be set
        // before painting.
        g.addTransform (juce::AffineTransform::scale (scale));
        graph.paintEntireComponent (g, false);
        return canvas;
    }

    // An image is a shared handle, so the address of its pixel data tells whether two looks saw
    // the same picture. It is only compared, and needs a valid picture, hence a paint beforehand.
    const void* layerIdentity() const { return &*graph.getCachedBackground().getPixelData(); }

    TovelProcessor processor;
    FontSet fonts = FontSet::createEmbedded();
    RideGraph graph { processor, fonts };
};

TEST_F (RideGraphLayer, RebuiltWhenTargetFloorOrScaleChangeAndReusedOtherwise)
{
    EXPECT_FALSE (graph.getCachedBackground().isValid());

    paintAt (1.0f);
    ASSERT_TRUE (graph.getCachedBackground().isValid());
    EXPECT_EQ (graph.getCachedBackground().getWidth(), 540);
    EXPECT_EQ (graph.getCachedBackground().getHeight(), 560);

    struct Step
    {
        const char* name;
        std::function<void()> change;
        float scale;
        bool rebuilt;
    };

    // The steps build on each other and their order matters: "same target again" repeats the state
    // left by the step before it, and "same scale" passes only because the picture was already
    // made at scale 2.
    const Step steps[] = {
        { "nothing changed", [] {}, 1.0f, false },
        { "new history point", [this]
          { processor.history[1].active = true; processor.historyWriteIndex = 1; },
          1.0f,
          false },
        { "gain and mode change", [this]
          { editortest::setPlain (processor, "up", 3.0f); editortest::setPlain (processor, "mode", 2.0f); },
          1.0f,
          false },
        { "target moved", [this]
          { editortest::setPlain (processor, "target", -24.0f); },
          1.0f,
          true },
        { "same target again", [] {}, 1.0f, false },
        { "floor moved", [this]
          { editortest::setPlain (processor, "floor", -50.0f); },
          1.0f,
          true },
        { "scale changed", [] {}, 2.0f, true },
        { "same scale", [] {}, 2.0f, false },
        { "resized", [this]
          { graph.setSize (400, 560); },
          2.0f,
          true },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        // Taken before the change, so that a picture replaced by either the change or the paint
        // counts as rebuilt.
        const auto* before = layerIdentity();
        step.change();
        paintAt (step.scale);
        EXPECT_EQ (layerIdentity() != before, step.rebuilt);
        // The picture is kept in physical pixels: 400 px wide at scale 2 must give 800.
        EXPECT_EQ (graph.getCachedBackground().getWidth(), juce::roundToInt ((float) graph.getWidth() * step.scale));
        EXPECT_EQ (graph.getCachedBackground().getHeight(), juce::roundToInt ((float) graph.getHeight() * step.scale));
    }
}

TEST_F (RideGraphLayer, LayerHoldsTargetAndIgnoreBelowLines)
{
    editortest::setPlain (processor, "target", -18.0f);
    editortest::setPlain (processor, "floor", -45.0f);
    paintAt (1.0f);
    // Painted at scale 1, so pixel positions in the picture equal graph coordinates.
    const auto& layer = graph.getCachedBackground();

    // Dashes of 6 on, 5 off from x 50, 1.2 px thick around y 166.4.
    EXPECT_EQ (layer.getPixelAt (52, 166).getARGB(), Palette::textSecondary.getARGB());
    // The first dash covers x 50 to 56 and the next starts at 61, so 58 falls in the gap and 63 on
    // the second dash. The line spans y 165.8 to 167, which covers row 166 fully and gives the
    // unblended colour.
    EXPECT_EQ (layer.getPixelAt (58, 166).getARGB(), Palette::panel.getARGB());
    EXPECT_EQ (layer.getPixelAt (63, 166).getARGB(), Palette::textSecondary.getARGB());

    // Ignore Below at -45 dB lies at y 359, a solid 1 px row from x 50.
    EXPECT_EQ (layer.getPixelAt (58, 359).getARGB(), Palette::border.getARGB());
    // x 58 would be a gap in the target's dash pattern, so the hit above shows that this line is
    // not dashed; the panel colour here shows that it ends after one row.
    EXPECT_EQ (layer.getPixelAt (58, 360).getARGB(), Palette::panel.getARGB());

    // The -12 dB grid line is the pixel row 123.
    EXPECT_EQ (layer.getPixelAt (200, 123).getARGB(), Palette::panelEdge.getARGB());
    // -12 dB lies at 123.6, which is cut down to row 123 and not rounded to 124.
    EXPECT_EQ (layer.getPixelAt (200, 124).getARGB(), Palette::panel.getARGB());

    // The gain strip and its 0 dB row.
    EXPECT_EQ (layer.getPixelAt (300, 490).getARGB(), Palette::surface.getARGB());
    // 0 dB is the middle of the strip, 476 + 35 = 511, while row 490 above lies clear of it and
    // shows the plain fill.
    EXPECT_EQ (layer.getPixelAt (300, 511).getARGB(), Palette::border.getARGB());
}
