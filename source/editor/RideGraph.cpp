#include "RideGraph.h"

#include "NumberText.h"
#include "Palette.h"

namespace
{
constexpr float levelLeft = 50.0f;
constexpr float contentLeft = 16.0f;
constexpr int lastAge = historySize - 1;

/** Where the Target tag is drawn, in the graph's own coordinates. */
juce::Rectangle<float> targetTag (const RideGraph::Geometry& geometry, float target)
{
    return { geometry.right - 112.0f, geometry.levelY (target) - 10.0f, 112.0f, 20.0f };
}

void fillRowLine (juce::Graphics& g, float left, float right, float y)
{
    if (right > left)
        g.fillRect (left, (float) (int) y, right - left, 1.0f);
}
} // namespace

RideGraph::RideGraph (TovelProcessor& p, FontSet& fontSet)
    : view (p.getView()), fonts (&fontSet)
{
    for (auto* t : { &traces, &nextTraces })
        for (auto* trace : { &t->in, &t->out, &t->gain })
            trace->preallocateSpace (3 * historySize + 8);
}

RideGraph::~RideGraph() = default;

//==============================================================================
float RideGraph::Geometry::levelY (float decibels) const noexcept
{
    return levelBottom - (juce::jlimit (-60.0f, 0.0f, decibels) + 60.0f) / 60.0f * levelHeight;
}

float RideGraph::Geometry::gainY (float decibels) const noexcept
{
    return stripTop + stripHeight / 2.0f - juce::jlimit (-24.0f, 24.0f, decibels) / 24.0f * (stripHeight / 2.0f);
}

float RideGraph::Geometry::levelX (int ageIndex) const noexcept
{
    return levelLeft + (float) ageIndex * (contentWidth - 34.0f) / (float) lastAge;
}

float RideGraph::Geometry::gainX (int ageIndex) const noexcept
{
    return contentLeft + (float) ageIndex * contentWidth / (float) lastAge;
}

RideGraph::Geometry RideGraph::computeGeometry (float width, float height) noexcept
{
    Geometry geometry;
    const float c = juce::jmax (0.0f, width - 32.0f);
    const float v = juce::jmax (0.0f, height - 28.0f);
    const float hh = juce::jmin (v, 18.0f);
    const float gh = juce::jmin (v - hh, 6.0f);
    const float yTop = 14.0f + hh + gh;
    const float rest = v - hh - gh;
    const float sh = juce::jmin (rest, 70.0f);
    const float above = rest - sh;

    geometry.contentWidth = c;
    geometry.right = contentLeft + c;
    geometry.header = { contentLeft, 14.0f, c, hh };
    geometry.levelTop = yTop;
    geometry.levelHeight = above - juce::jmin (above, 10.0f);
    geometry.levelBottom = yTop + geometry.levelHeight;
    geometry.stripTop = yTop + rest - sh;
    geometry.stripHeight = sh;
    return geometry;
}

//==============================================================================
void RideGraph::buildTraces (const Geometry& geometry, const HistoryRing& ring, int writeIndex, Traces& t)
{
    t.in.clear();
    t.out.clear();
    t.gain.clear();

    bool levelTraceOpen = false;

    for (int i = 0; i < historySize; ++i)
    {
        const auto& point = ring[(size_t) ((writeIndex + 1 + i) % historySize)];

        const float gx = geometry.gainX (i);
        const float gy = geometry.gainY (point.gainDb.load (std::memory_order_relaxed));

        if (i == 0)
            t.gain.startNewSubPath (gx, gy);
        else
            t.gain.lineTo (gx, gy);

        if (! point.active.load (std::memory_order_relaxed))
        {
            levelTraceOpen = false;
            continue;
        }

        const float x = geometry.levelX (i);
        const float inY = geometry.levelY (point.inDb.load (std::memory_order_relaxed));
        const float outY = geometry.levelY (point.outDb.load (std::memory_order_relaxed));

        if (levelTraceOpen)
        {
            t.in.lineTo (x, inY);
            t.out.lineTo (x, outY);
        }
        else
        {
            t.in.startNewSubPath (x, inY);
            t.out.startNewSubPath (x, outY);
            levelTraceOpen = true;
        }
    }
}

//==============================================================================
void RideGraph::paint (juce::Graphics& g)
{
    if (! drawnElsewhere)
    {
        // Drawn at whole pixels, so mostly as solid fills and copied rows.
        updateStaticLayer (g.getInternalContext().getPhysicalPixelScaleFactor());

        if (hasLayer)
            cachedBackground.draw (g, (float) getWidth(), (float) getHeight());
    }

    const auto geometry = computeGeometry ((float) getWidth(), (float) getHeight());
    const float target = view.getRawValue (targetIndex);

    if (! hasTraces)
        buildTraces (geometry, view.history, view.historyWriteIndex.load (std::memory_order_acquire), traces);

    // Stroked as Graphics::strokePath does, into an outline kept from frame to frame, so
    // that its storage does not grow anew every frame.
    const float accuracy = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Each is filled with the clip narrowed to what the stroke can touch: the renderer
    // builds a filled path's edge table over the whole clip, and cuts it to every
    // rectangle of a clip made of several.
    const auto strokeTrace = [&] (const juce::Path& trace, float thickness, juce::Colour colour)
    {
        juce::Graphics::ScopedSaveState state (g);

        if (! g.reduceClipRegion (strokedExtent (trace, thickness).getSmallestIntegerContainer()))
            return;

        juce::PathStrokeType (thickness).createStrokedPath (traceOutline, trace, {}, accuracy);
        g.setColour (colour);
        g.fillPath (traceOutline);
    };

    strokeTrace (traces.in, 1.5f, Palette::textDim.withAlpha (0.8f));
    strokeTrace (traces.out, 2.0f, Palette::text);
    strokeTrace (traces.gain, 2.0f, Palette::gold);

    // The tag sits on the clamped line but always shows the true Target.
    const auto tag = targetTag (geometry, target);
    updateTagShapes (tag, accuracy);
    g.setColour (Palette::surface);
    g.fillPath (tagBody);
    g.setColour (Palette::border);
    g.fillPath (tagBorder);
    g.setColour (Palette::text);
    g.setFont (fonts->mono (10.0f));
    g.drawText ("TARGET " + NumberText::oneDecimal (target), tag, juce::Justification::centred, true);
}

void RideGraph::updateTagShapes (juce::Rectangle<float> tag, float scale)
{
    if (tag == tagShapesArea && scale == tagShapesScale && ! tagBody.isEmpty())
        return;

    // The paths Graphics::fillRoundedRectangle and drawRoundedRectangle make on every
    // call (the border stroked at the context's physical scale, as strokePath does),
    // made once: the tag moves only with the Target or the size, the traces under it on
    // every frame.
    tagBody.clear();
    tagBody.addRoundedRectangle (tag, 10.0f);
    juce::PathStrokeType (1.0f).createStrokedPath (tagBorder, tagBody, {}, scale);
    tagShapesArea = tag;
    tagShapesScale = scale;
}

juce::Rectangle<float> RideGraph::strokedExtent (const juce::Path& trace, float thickness)
{
    // A mitred joint reaches at most three thicknesses beyond a segment's end (further,
    // the stroke bevels), and the segment's own edge half a thickness beside it.
    return trace.isEmpty() ? juce::Rectangle<float>() : trace.getBounds().expanded (3.5f * thickness + 1.0f);
}

void RideGraph::repaintChanges()
{
    const int writeIndex = view.historyWriteIndex.load (std::memory_order_acquire);

    if (hasTraces && writeIndex == tracesWriteIndex)
        return;

    const auto geometry = computeGeometry ((float) getWidth(), (float) getHeight());
    buildTraces (geometry, view.history, writeIndex, nextTraces);

    // The Target tag lies over the traces. An area that cuts through it would draw the
    // glyphs at its edge a shade differently from a whole frame (the renderer's
    // antialiasing depends on where the clip begins), so the tag is repainted whole.
    const auto tag = targetTag (geometry, view.getRawValue (targetIndex)).expanded (2.0f);
    const auto repaintArea = [this, &tag] (juce::Rectangle<float> area)
    {
        if (area.intersects (tag))
            area = area.getUnion (tag);

        repaint (area.getSmallestIntegerContainer());
    };

    if (! hasTraces)
    {
        repaint();
    }
    else
    {
        if (nextTraces.in != traces.in || nextTraces.out != traces.out)
        {
            const auto levels = [] (const Traces& t)
            { return strokedExtent (t.in, 1.5f).getUnion (strokedExtent (t.out, 2.0f)); };

            repaintArea (levels (traces).getUnion (levels (nextTraces)));
        }

        if (nextTraces.gain != traces.gain)
            repaintArea (strokedExtent (traces.gain, 2.0f).getUnion (strokedExtent (nextTraces.gain, 2.0f)));
    }

    std::swap (traces, nextTraces);
    tracesWriteIndex = writeIndex;
    hasTraces = true;
}

void RideGraph::resized()
{
    // Traces built for another size are not drawn: the next paint builds its own, and the
    // next tick repaints the whole graph.
    hasTraces = false;
}

LayerKey RideGraph::layerKey() const
{
    return { view.getRawValue (targetIndex), view.getRawValue (floorIndex), 0.0f };
}

void RideGraph::paintStaticParts (juce::Graphics& g)
{
    updateStaticLayer (g.getInternalContext().getPhysicalPixelScaleFactor());

    if (hasLayer)
        g.drawImage (cachedBackground.getImage(), juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), (float) getHeight()), juce::RectanglePlacement::stretchToFit);
}

void RideGraph::updateStaticLayer (float scale)
{
    const float width = (float) getWidth();
    const float height = (float) getHeight();
    const float target = view.getRawValue (targetIndex);
    const float floor = view.getRawValue (floorIndex);
    const auto& image = cachedBackground.getImage();

    const bool layerValid = hasLayer
                            && image.getWidth() == juce::roundToInt (width * scale)
                            && image.getHeight() == juce::roundToInt (height * scale)
                            && target == cachedTargetDb && floor == cachedFloorDb && scale == cachedScale;

    if (! layerValid)
    {
        drawStaticLayer (computeGeometry (width, height), target, floor, scale);
        cachedTargetDb = target;
        cachedFloorDb = floor;
        cachedScale = scale;
    }
}

void RideGraph::drawStaticLayer (const Geometry& geometry, float target, float floor, float scale)
{
    const float width = (float) getWidth();
    const float height = (float) getHeight();
    const int imageWidth = juce::roundToInt (width * scale);
    const int imageHeight = juce::roundToInt (height * scale);

    // An image needs at least one pixel each way; a graph with no area has no layer.
    if (imageWidth <= 0 || imageHeight <= 0)
    {
        cachedBackground = {};
        hasLayer = false;
        return;
    }

    // Drawn on a clear image first and then laid over the background colour, so that the
    // rounded corners and edges come out exactly as if the panel were drawn onto the
    // window; the result is opaque and is copied rather than blended on every frame.
    juce::Image content (juce::Image::ARGB, imageWidth, imageHeight, true);
    drawStaticContent (content, geometry, target, floor, scale);

    cachedBackground.reset (imageWidth, imageHeight);

    {
        juce::Graphics flat (cachedBackground.getImage());
        flat.fillAll (Palette::background);
        flat.drawImageAt (content, 0, 0);
    }

    cachedBackground.update (cachedBackground.getImage().getBounds());
    hasLayer = true;
}

void RideGraph::drawStaticContent (juce::Image& image, const Geometry& geometry, float target, float floor, float scale)
{
    const float width = (float) getWidth();
    const float height = (float) getHeight();

    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));

    const float r = geometry.right;

    g.setColour (Palette::panel);
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, 16.0f);
    g.setColour (Palette::panelEdge);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, width - 1.0f), juce::jmax (0.0f, height - 1.0f), 16.0f, 1.0f);

    const auto header = geometry.header;
    g.setFont (fonts->mono (11.0f));
    g.setColour (Palette::textSecondary);
    g.drawText ("LAST 10 SECONDS", header, juce::Justification::centredLeft, true);

    struct LegendEntry
    {
        const char* text;
        juce::Colour colour;
    };

    const LegendEntry legend[] = { { "RIDE", Palette::gold }, { "OUT", Palette::text }, { "IN", Palette::textDim } };
    float remaining = header.getWidth();

    for (const auto& entry : legend)
    {
        const float slot = juce::jmin (64.0f, remaining);
        remaining -= slot;
        const float sx = header.getX() + remaining;

        g.setColour (entry.colour);
        g.fillRoundedRectangle (sx + 10.0f, header.getY() + (header.getHeight() - 3.0f) / 2.0f, 14.0f, 3.0f, 1.5f);
        g.drawText (entry.text, juce::Rectangle<float> (sx + 30.0f, header.getY(), juce::jmax (0.0f, slot - 30.0f), header.getHeight()), juce::Justification::centredLeft, true);
    }

    g.setFont (fonts->mono (10.0f));

    for (int n = 0; n >= -60; n -= 12)
    {
        const float y = geometry.levelY ((float) n);
        g.setColour (Palette::panelEdge);
        fillRowLine (g, levelLeft, r, y);
        g.setColour (Palette::textDim);
        g.drawText (juce::String (n), juce::Rectangle<float> (contentLeft, y - 7.0f, 30.0f, 14.0f), juce::Justification::centredLeft, true);
    }

    {
        const float y = geometry.levelY (target);
        juce::Path line;
        line.startNewSubPath (levelLeft, y);
        line.lineTo (r, y);

        const float dashes[] = { 6.0f, 5.0f };
        juce::Path dashed;
        juce::PathStrokeType (1.2f).createDashedStroke (dashed, line, dashes, 2, {}, 1.0f);
        g.setColour (Palette::textSecondary);
        g.fillPath (dashed);
    }

    {
        const float y = geometry.levelY (floor);
        g.setColour (Palette::border);
        fillRowLine (g, levelLeft, r, y);
        g.setColour (Palette::textDim);
        g.drawText ("IGNORE BELOW", juce::Rectangle<float> (r - 120.0f, y + 2.0f, 120.0f, 14.0f), juce::Justification::centredRight, true);
    }

    g.setColour (Palette::surface);
    g.fillRoundedRectangle (contentLeft, geometry.stripTop, geometry.contentWidth, geometry.stripHeight, 8.0f);
    g.setColour (Palette::border);
    fillRowLine (g, contentLeft, r, geometry.stripTop + geometry.stripHeight / 2.0f);
}
