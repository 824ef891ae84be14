#pragma once

#include "FontSet.h"
#include "StaticLayer.h"

#include <processor/TovelProcessor.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** The ride fader: shows the ride gain on a fixed ±24 dB scale with the Range band
    behind it, and in Read mode lets the user drag the "tovel" automation by hand. */
class RideFader final : public juce::Component
{
public:
    RideFader (TovelProcessor& processor, FontSet& fonts);

    /** The fader's scale for a given size: centre line, scale length and the 0 dB line. */
    struct Geometry
    {
        float centreX = 0.0f;
        float scaleLength = 0.0f;
        float zeroY = 0.0f;

        /** The height of d dB on the scale (+24 at y 34, -24 at y 34 + scaleLength). */
        float yFor (float decibels) const noexcept;
    };

    static Geometry computeGeometry (float width, float height) noexcept;

    /** The ride value a pointer at integer height y asks for on a fader of the given
        height, clamped to ±24 dB; nothing when the fader is too small to have a scale. */
    static std::optional<float> valueForPointer (int y, float height) noexcept;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    /** The panel, caption, Range band and scale: what moves only with the mode, Range up
        and Range down. */
    void paintStaticParts (juce::Graphics& g);

    /** Read mode or not, Range up and Range down: what paintStaticParts depends on. */
    LayerKey layerKey() const;

    /** Set when the window draws paintStaticParts into its static layer: paint() then
        draws only the handle and the readout. */
    void setDrawnByWindow (bool drawnByWindow) noexcept { drawnElsewhere = drawnByWindow; }

    /** Called on every tick of the window: when the value the handle shows has moved, asks
        for a repaint of the handle's old and new extent, and of the readout when its text
        changed. From then on paint() draws that value, so that the picture on screen is
        the one the repainted area was chosen for. */
    void repaintChanges();

    /** The column the handle covers (bar and grip, edges included) for a value, in the
        fader's own coordinates. */
    juce::Rectangle<float> handleExtent (float value) const;

private:
    void paintHandleAndReadout (juce::Graphics& g);
    float currentValue() const;

    bool isInReadMode() const;
    juce::RangedAudioParameter* rideParameter() const;

    TovelProcessor& processorRef;
    FontSet* fonts;

    // Set while this fader holds a change gesture open: a press that could not open one
    // (outside Read mode, or a fader without a scale) closes none on release, and one that
    // did is always closed.
    bool gestureOpen = false;
    bool drawnElsewhere = false;

    // The value the last repaint request was for; paint() shows it once there is one.
    std::optional<float> requestedValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RideFader)
};
