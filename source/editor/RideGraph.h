#pragma once

#include "FontSet.h"
#include "LayerImage.h"
#include "StaticLayer.h"

#include <processor/TovelProcessor.h>

#include <juce_gui_basics/juce_gui_basics.h>

/** The picture of the last 10 seconds: vocal in (grey), vocal out (white) and the ride
    gain (gold, in its own strip), over a 0 to -60 dB scale with the Target and Ignore
    Below lines. Everything that depends only on size, scale, Target and Ignore Below is
    kept in an opaque image at physical pixel resolution, on the window's background
    colour, and redrawn only when one of them moves. */
class RideGraph final : public juce::Component
{
public:
    RideGraph (TovelProcessor& processor, FontSet& fonts);
    ~RideGraph() override;

    /** Where everything lies for a graph of a given size, in its own pixels. */
    struct Geometry
    {
        float contentWidth = 0.0f; // c
        float right = 16.0f;       // r = 16 + c
        juce::Rectangle<float> header;
        float levelTop = 14.0f;    // yTop
        float levelHeight = 0.0f;  // lh
        float levelBottom = 14.0f; // yBot
        float stripTop = 14.0f;    // ys
        float stripHeight = 0.0f;  // sh

        float levelY (float decibels) const noexcept;
        float gainY (float decibels) const noexcept;
        float levelX (int ageIndex) const noexcept;
        float gainX (int ageIndex) const noexcept;
    };

    static Geometry computeGeometry (float width, float height) noexcept;

    /** The three traces for the ring as it stands at writeIndex, oldest point first. The
        level traces break at inactive points; the gain trace never does. */
    struct Traces
    {
        juce::Path in, out, gain;
    };

    static void buildTraces (const Geometry& geometry, const HistoryRing& ring, int writeIndex, Traces& traces);

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The panel, captions, scale and the Target and Ignore Below lines, from the cached
        layer (made anew first if the size, scale, Target or Ignore Below moved). */
    void paintStaticParts (juce::Graphics& g);

    /** Target and Ignore Below: what paintStaticParts depends on besides size and scale. */
    LayerKey layerKey() const;

    /** Set when the window draws paintStaticParts into its own static layer: paint() then
        draws only the traces and the Target tag. */
    void setDrawnByWindow (bool drawnByWindow) noexcept { drawnElsewhere = drawnByWindow; }

    /** Called on every tick of the window: when the history has moved on, builds the
        traces anew and, where they differ from the ones last asked for, asks for a repaint
        of what both cover (the level traces and the gain trace each on their own). From
        then on paint() draws these traces, so that the picture on screen is the one the
        repainted areas were chosen for. */
    void repaintChanges();

    /** The area a stroked trace of the given thickness may touch, in the graph's own
        coordinates: its points' bounds widened by the longest mitre the stroke draws at a
        sharp turn and a pixel of antialiasing. */
    static juce::Rectangle<float> strokedExtent (const juce::Path& trace, float thickness);

    /** The static layer as last drawn (null before the first paint). */
    const juce::Image& getCachedBackground() const noexcept { return cachedBackground.getImage(); }

private:
    void updateStaticLayer (float scale);
    void updateTagShapes (juce::Rectangle<float> tag, float scale);
    void drawStaticLayer (const Geometry& geometry, float target, float floor, float scale);
    void drawStaticContent (juce::Image& image, const Geometry& geometry, float target, float floor, float scale);

    const RideView view;
    FontSet* fonts;

    LayerImage cachedBackground;
    bool hasLayer = false;
    float cachedTargetDb = 0.0f;
    float cachedFloorDb = 0.0f;
    float cachedScale = 0.0f;
    bool drawnElsewhere = false;

    // The traces the last repaint request was for (and the history position they were
    // built at); paint() draws them once there are any.
    Traces traces, nextTraces;
    int tracesWriteIndex = -1;
    bool hasTraces = false;
    juce::Path traceOutline;

    // The Target tag's rounded body and stroked border, for the area and scale they were
    // made for.
    juce::Path tagBody, tagBorder;
    juce::Rectangle<float> tagShapesArea;
    float tagShapesScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RideGraph)
};
