#pragma once

#include "FontSet.h"
#include "HelpDot.h"
#include "StaticLayer.h"

#include <processor/TovelProcessor.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** One parameter control: a caption, a rotary slider attached to one parameter with its
    value as editable text below, and a help dot next to the caption. */
class Knob final : public juce::Component
{
public:
    Knob (TovelProcessor& processor, const juce::String& parameterId, const juce::String& caption, const juce::String& helpText, FontSet& fonts);
    ~Knob() override = default;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The caption, the ring and the help dot: everything but the value text, which the
        slider's own text box draws. */
    void paintStaticParts (juce::Graphics& g);

    /** Where the ring stands, whether it is lit and whether the dot is: what the picture
        of paintStaticParts depends on. */
    LayerKey layerKey();

    /** Set when the window draws paintStaticParts into its static layer: the knob then
        leaves the caption, the ring and the dot to it. */
    void setDrawnByWindow (bool drawnByWindow) noexcept;

    juce::Slider& getSlider() noexcept { return slider; }
    HelpDot& getHelpDot() noexcept { return helpDot; }

    /** The text a knob shows for a value of the given parameter ("Off", "-3.0 dB", "60%",
        "-18.0 dB"); label is the parameter's unit label. */
    static juce::String formatValue (const juce::String& parameterId, const juce::String& label, double value);

    /** The value typed text gives for the given parameter, before the slider snaps and
        clamps it: "off..." in any case is 0, otherwise the number left when everything but
        "-.0123456789" is dropped. Breaths takes its magnitude. */
    static double readTypedValue (const juce::String& parameterId, const juce::String& text);

private:
    /** A rotary that can leave its ring to the window's static layer. */
    class RingSlider final : public juce::Slider
    {
    public:
        void paint (juce::Graphics& g) override
        {
            if (! drawnElsewhere)
                juce::Slider::paint (g);
        }

        void paintRing (juce::Graphics& g) { juce::Slider::paint (g); }

        bool drawnElsewhere = false;
    };

    void paintCaption (juce::Graphics& g);

    RingSlider slider;
    bool drawnElsewhere = false;
    juce::String caption;
    FontSet* fonts;
    HelpDot helpDot;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
