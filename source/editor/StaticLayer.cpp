#include "StaticLayer.h"

void StaticLayer::addPart (juce::Component& child, std::function<LayerKey()> currentKey, std::function<void (juce::Graphics&)> paint)
{
    parts.push_back ({ &child, std::move (currentKey), std::move (paint), {} });
    valid = false;
}

juce::Rectangle<int> StaticLayer::physicalArea (const juce::Component& child) const
{
    // The child's bounds as the window sees them, scaled to physical pixels and rounded
    // outwards, with a pixel to spare for edges that fall between pixels.
    const auto inWindow = child.getBounds().toFloat().transformedBy (child.getTransform());
    return (inWindow * imageScale).getSmallestIntegerContainer().expanded (1).getIntersection (layer.getImage().getBounds());
}

void StaticLayer::draw (juce::Graphics& g, juce::Component& window, float scale, const std::function<void (juce::Graphics&)>& paintWindow)
{
    const int width = juce::roundToInt ((float) window.getWidth() * scale);
    const int height = juce::roundToInt ((float) window.getHeight() * scale);

    // An image needs at least one pixel each way; a window with no area shows nothing.
    if (width <= 0 || height <= 0)
        return;

    const auto& image = layer.getImage();

    if (! valid || image.getWidth() != width || image.getHeight() != height || scale != imageScale)
    {
        layer.reset (width, height);
        imageScale = scale;
        valid = true;

        for (auto& part : parts)
            part.drawnKey = part.currentKey();

        redraw (layer.getImage().getBounds(), window, paintWindow);
    }
    else
    {
        juce::RectangleList<int> stale;

        for (auto& part : parts)
        {
            const auto key = part.currentKey();

            if (key != part.drawnKey)
            {
                part.drawnKey = key;
                stale.add (physicalArea (*part.component));
            }
        }

        if (! stale.isEmpty())
        {
            stale.consolidate();

            for (const auto& area : stale)
                redraw (area, window, paintWindow);
        }
    }

    layer.draw (g, (float) window.getWidth(), (float) window.getHeight());
}

void StaticLayer::redraw (juce::Rectangle<int> area, juce::Component& window, const std::function<void (juce::Graphics&)>& paintWindow)
{
    ++drawCount;

    juce::Graphics g (layer.getImage());
    g.reduceClipRegion (area);
    g.addTransform (juce::AffineTransform::scale (imageScale));

    {
        juce::Graphics::ScopedSaveState state (g);
        paintWindow (g);
    }

    // The children in the window's z-order, each clipped to its bounds and in its own
    // coordinates, as the framework would paint them.
    for (auto* child : window.getChildren())
    {
        if (! child->isVisible())
            continue;

        for (auto& part : parts)
        {
            if (part.component != child)
                continue;

            juce::Graphics::ScopedSaveState state (g);
            g.addTransform (child->getTransform());

            if (g.reduceClipRegion (child->getBounds()))
            {
                g.setOrigin (child->getPosition());
                part.paint (g);
            }
        }
    }

    layer.update (area);
}
