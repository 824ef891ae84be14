#pragma once

#include "FontSet.h"
#include "HelpDot.h"
#include "Knob.h"
#include "RideFader.h"
#include "RideGraph.h"
#include "StalledVBlankRepaints.h"
#include "StaticLayer.h"
#include "TovelLook.h"

#include <processor/TovelProcessor.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <utility>
#include <vector>

/** The plug-in's window. Laid out once in a 1120 x 680 design space and scaled as a whole
    to the window; a 16 ms timer brings the mode buttons, Learn, the preset box and the
    status line up to date and repaints only what changed.

    Everything that does not move on every frame (background, title, panels, captions,
    scales, knob rings and help dots) lives in one opaque static layer at the window's
    physical resolution; a repaint copies it and draws only the traces, the fader handle,
    the texts that change, and the framework's buttons and boxes over it. */
class TovelEditor final : public juce::AudioProcessorEditor,
                          private juce::Timer
{
public:
    explicit TovelEditor (TovelProcessor& processor);
    ~TovelEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;

    /** What every tick of the 16 ms timer does: brings the buttons, the preset box and the
        status line up to date with the processor and asks for a repaint of what moved. */
    void refresh();

    //==============================================================================
    static constexpr int designWidth = 1120;
    static constexpr int designHeight = 680;

    /** What one tick reads for the status line. */
    struct StatusValues
    {
        float inDb = -100.0f;
        float gainDb = 0.0f;
        float liftDb = 0.0f;
        float beat = 0.0f;   // raw "beat", percent
        float output = 0.0f; // raw "output", dB
        bool vocalActive = false;
        bool beatPresent = false;
    };

    /** The status line for the values of one tick, for example
        "IN -23.4   RIDE +2.1   OUT -21.3   VOCAL   BEAT OFF". */
    static juce::String buildStatusText (const StatusValues& values);

    /** The strip at the bottom of a window of the given size that holds the status line,
        in window pixels: what a tick repaints when only the text changed. */
    static juce::Rectangle<int> statusStripArea (int width, int height, float scale);

    /** The children the editor lays out, each with a short name, in layout order. */
    std::vector<std::pair<juce::String, juce::Component*>> getLaidOutChildren();

    juce::TextButton& getModeButton (int index) { return modeButtons[(size_t) index]; }
    juce::TextButton& getLearnButton() noexcept { return learnButton; }
    juce::ComboBox& getPresetBox() noexcept { return presetBox; }
    RideFader& getRideFader() noexcept { return rideFader; }
    RideGraph& getRideGraph() noexcept { return rideGraph; }
    const juce::String& getStatusText() const noexcept { return statusText; }
    const FontSet& getFonts() const noexcept { return fonts; }
    float getUiScale() const noexcept { return uiScale; }
    const StaticLayer& getStaticLayer() const noexcept { return staticLayer; }

private:
    void timerCallback() override;
    void setMode (int index);
    void paintStaticParts (juce::Graphics& g);

    /** What of the status strip differs between two status lines, in window pixels: the
        glyphs that changed or moved, in the one line and in the other. */
    juce::RectangleList<int> statusChangeArea (const juce::String& before, const juce::String& after) const;

    TovelProcessor& processorRef;
    FontSet fonts;
    TovelLook look;
    RideFader rideFader;
    RideGraph rideGraph;
    juce::ComboBox presetBox;
    std::array<juce::TextButton, 3> modeButtons;
    juce::TextButton learnButton { "Learn" };
    juce::OwnedArray<Knob> knobs;
    juce::String statusText;
    HelpDot presetHelp, modeHelp, learnHelp, graphHelp, faderHelp;
    juce::TooltipWindow tooltipWindow;
    StalledVBlankRepaints stalledVBlankRepaints { *this };
    StaticLayer staticLayer;
    float uiScale = 1.0f;
    float lastTarget = -18.0f, lastRangeUp = 9.0f, lastRangeDown = 9.0f, lastFloor = -45.0f, lastRide = 0.0f;
    int lastMode = 0;
    juce::String lastStatusText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovelEditor)
};
