#include "LayerImage.h"

#include <cmath>

void LayerImage::reset (int width, int height)
{
    image = juce::Image (juce::Image::RGB, juce::jmax (1, width), juce::jmax (1, height), false);
    bandHeight = juce::jmax (8, image.getHeight() / 85);
    bands.assign ((size_t) ((image.getHeight() + bandHeight - 1) / bandHeight), { { 0, image.getWidth(), mixed } });
    staleBands.assign (bands.size(), false);
    rectanglesValid = false;
}

void LayerImage::analyseBand (int band) const
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const int width = image.getWidth();
    const int y0 = band * bandHeight;
    const int y1 = juce::jmin (y0 + bandHeight, image.getHeight());
    const int stride = data.pixelStride;
    const int rowBytes = width * stride;

    // Which bytes of the band's top row differ anywhere below it, row against row.
    std::vector<std::uint8_t> differs ((size_t) rowBytes, 0);
    const auto* top = data.getLinePointer (y0);

    for (int y = y0 + 1; y < y1; ++y)
    {
        const auto* row = data.getLinePointer (y);

        for (int i = 0; i < rowBytes; ++i)
            differs[(size_t) i] |= (std::uint8_t) (row[i] ^ top[i]);
    }

    // The colour of each column when it is one colour over the whole band.
    std::vector<std::uint32_t> columns ((size_t) width);

    for (int x = 0; x < width; ++x)
    {
        bool uniform = true;

        for (int i = 0; i < stride; ++i)
            uniform = uniform && differs[(size_t) (x * stride + i)] == 0;

        columns[(size_t) x] = uniform ? (reinterpret_cast<const juce::PixelRGB*> (top + x * stride)->getInARGBMaskOrder()) : mixed;
    }

    auto& runs = bands[(size_t) band];
    runs.clear();

    for (int x = 0; x < width;)
    {
        int end = x + 1;

        while (end < width && columns[(size_t) end] == columns[(size_t) x])
            ++end;

        auto colour = columns[(size_t) x];

        if (end - x < shortestSolidRun)
            colour = mixed;

        if (colour == mixed && ! runs.empty() && runs.back().colour == mixed)
            runs.back().width = end - runs.back().x;
        else
            runs.push_back ({ x, end - x, colour });

        x = end;
    }
}

void LayerImage::update (juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());

    if (area.isEmpty())
        return;

    // Looked at when next drawn: a picture that is only ever drawn as a whole never is.
    for (int band = area.getY() / bandHeight; band <= (area.getBottom() - 1) / bandHeight; ++band)
        staleBands[(size_t) band] = true;

    rectanglesValid = false;
}

void LayerImage::rebuildRectangles() const
{
    solid.clear();
    copied.assign (bands.size(), {});

    struct Open
    {
        juce::Rectangle<int> area;
        std::uint32_t colour;
    };

    const auto finish = [this] (const Open& run)
    {
        for (auto& entry : solid)
        {
            if (entry.first.getARGB() == run.colour)
            {
                entry.second.push_back (run.area);
                return;
            }
        }

        solid.push_back ({ juce::Colour (run.colour), { run.area } });
    };

    // Solid runs still growing downwards, in order of x.
    std::vector<Open> open, next;

    for (size_t band = 0; band < bands.size(); ++band)
    {
        const int y = (int) band * bandHeight;
        const int h = juce::jmin (bandHeight, image.getHeight() - y);
        size_t above = 0;
        next.clear();

        for (const auto& run : bands[band])
        {
            while (above < open.size() && open[above].area.getX() < run.x)
                finish (open[above++]);

            if (run.colour == mixed)
                copied[band].addWithoutMerging ({ run.x, y, run.width, h });
            else if (above < open.size() && open[above].area.getX() == run.x && open[above].area.getWidth() == run.width && open[above].colour == run.colour)
                next.push_back ({ open[above++].area.withBottom (y + h), run.colour });
            else
                next.push_back ({ { run.x, y, run.width, h }, run.colour });
        }

        while (above < open.size())
            finish (open[above++]);

        std::swap (open, next);
    }

    for (const auto& run : open)
        finish (run);

    rectanglesValid = true;
}

void LayerImage::draw (juce::Graphics& g, float width, float height) const
{
    if (! image.isValid() || width <= 0.0f || height <= 0.0f)
        return;

    juce::Graphics::ScopedSaveState state (g);

    // The solid rectangles meet exactly only where one of the image's pixels is one whole
    // physical pixel: at a whole-number scale (and the window at whole pixels). At any
    // other scale the image is drawn as a whole, which the renderer then maps as it must.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const bool wholePixels = scale >= 1.0f && scale == std::round (scale)
                             && (float) image.getWidth() == width * scale && (float) image.getHeight() == height * scale;

    // From here on one unit is one of the image's pixels.
    g.addTransform (juce::AffineTransform::scale (width / (float) image.getWidth(), height / (float) image.getHeight()));

    if (! wholePixels)
    {
        g.drawImageAt (image, 0, 0);
        return;
    }

    if (! rectanglesValid)
    {
        for (size_t band = 0; band < bands.size(); ++band)
        {
            if (staleBands[band])
            {
                analyseBand ((int) band);
                staleBands[band] = false;
            }
        }

        rebuildRectangles();
    }

    const auto clip = g.getClipBounds();

    for (const auto& [colour, rectangles] : solid)
    {
        g.setColour (colour);

        for (const auto& r : rectangles)
            if (r.intersects (clip))
                g.fillRect (r);
    }

    // The rest is copied band by band, each band from its own part of the image and clipped
    // to rectangles, so every copied pixel is covered fully.
    g.setOpacity (1.0f);

    for (const auto& runs : copied)
    {
        if (runs.isEmpty())
            continue;

        const auto band = runs.getBounds();

        if (! band.intersects (clip))
            continue;

        juce::Graphics::ScopedSaveState bandState (g);

        if (g.reduceClipRegion (runs))
            g.drawImageAt (image.getClippedImage (band), band.getX(), band.getY());
    }
}
