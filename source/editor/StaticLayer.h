#pragma once

#include "LayerImage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

/** What a part of the window last drew into the static layer was drawn for: up to three
    values (a parameter, a mode, a hover state) that change whenever its picture does. */
using LayerKey = std::array<float, 3>;

/** One opaque picture, at the window's physical resolution, of everything in a window that
    does not change from frame to frame: the background, captions, panels and frames, and
    the parts of the children that move only when the user or a parameter moves them.

    The window draws it at whole pixels with no scaling, so the renderer copies rows rather
    than blending, and then lets its children draw only what moves. The whole picture is
    drawn anew when the window's size or physical scale changes; otherwise only the area of
    a part whose key changed since it was drawn. Message thread only. */
class StaticLayer final
{
public:
    /** A child of the window whose unchanging parts live in the layer. */
    struct Part
    {
        juce::Component* component = nullptr;
        std::function<LayerKey()> currentKey;
        std::function<void (juce::Graphics&)> paint; // in the child's own coordinates
        LayerKey drawnKey {};
    };

    /** Adds a child's parts; the layer draws the children in the window's z-order. */
    void addPart (juce::Component& child, std::function<LayerKey()> currentKey, std::function<void (juce::Graphics&)> paint);

    /** Brings the picture up to date for the window at the given physical scale and draws
        it. paintWindow draws the window's own unchanging parts in its own coordinates. */
    void draw (juce::Graphics& g, juce::Component& window, float scale, const std::function<void (juce::Graphics&)>& paintWindow);

    /** Forgets the picture, so that the next draw makes it anew. */
    void invalidate() noexcept { valid = false; }

    const juce::Image& getImage() const noexcept { return layer.getImage(); }

    /** How many times an area of the picture (or all of it) has been drawn. */
    int getDrawCount() const noexcept { return drawCount; }

private:
    void redraw (juce::Rectangle<int> area, juce::Component& window, const std::function<void (juce::Graphics&)>& paintWindow);
    juce::Rectangle<int> physicalArea (const juce::Component& child) const;

    std::vector<Part> parts;
    LayerImage layer;
    bool valid = false;
    float imageScale = 0.0f;
    int drawCount = 0;
};
