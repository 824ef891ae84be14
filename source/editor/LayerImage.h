#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <utility>
#include <vector>

/** An opaque image drawn at whole pixels, most of it as solid fills.

    The software renderer copies an image into a window pixel by pixel, reading every
    source pixel, while it fills one colour much faster. Cached pictures of an editor are
    mostly large areas of one colour (background, panel interiors), so the image is cut
    into bands a few rows high, and each band into runs: a stretch of columns that are all
    one colour from the top to the bottom of the band is drawn as a solid rectangle, and
    only the rest is copied. The result is the same pixels as drawing the whole image. */
class LayerImage final
{
public:
    /** Makes a new opaque image of the given size in physical pixels (contents undefined).
        The bands are 8 rows high, more for a tall image, so that there are at most about
        85 of them. */
    void reset (int width, int height);

    /** Marks the bands touching an area (physical pixels) to be looked at again, after
        drawing into it. */
    void update (juce::Rectangle<int> area);

    /** Draws the image over the area (0, 0, width, height) of g, whose physical scale should
        make that area the image's size. At a transform that is not a whole-pixel mapping
        the image is simply drawn stretched onto the area. */
    void draw (juce::Graphics& g, float width, float height) const;

    juce::Image& getImage() noexcept { return image; }
    const juce::Image& getImage() const noexcept { return image; }

private:
    int bandHeight = 8;
    static constexpr int shortestSolidRun = 16; // shorter ones are copied with their neighbours
    static constexpr std::uint32_t mixed = 0;   // no opaque colour is 0

    struct Run
    {
        int x, width;
        std::uint32_t colour; // 0xff000000 | rgb, or mixed
    };

    void analyseBand (int band) const;
    void rebuildRectangles() const;

    juce::Image image;
    mutable std::vector<std::vector<Run>> bands;
    mutable std::vector<bool> staleBands;

    // Derived from the bands when they change: the solid rectangles by colour (runs with
    // the same ends and colour in consecutive bands merged), and for every band the runs
    // that are copied from the image.
    mutable bool rectanglesValid = false;
    mutable std::vector<std::pair<juce::Colour, std::vector<juce::Rectangle<int>>>> solid;
    mutable std::vector<juce::RectangleList<int>> copied;
};
