#pragma once

#include <processor/TovelProcessor.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

#include <support/MessageLoop.h>

namespace editortest
{
using tovel::test::runMessageLoopFor;
using tovel::test::runMessageLoopUntil;

/** Stands in for the window's buffer: records every area a component asks to have
    repainted (its children's requests arrive here in its own pixels). */
struct RepaintRecorder final : public juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.push_back ({});
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return false;
    }
    void releaseResources() override {}

    std::vector<juce::Rectangle<int>> areas;
};

/** One thing a host sees of a parameter: a gesture opening or closing, or a value. */
struct ParameterEvent
{
    enum class Kind
    {
        begin,
        value,
        end
    };

    Kind kind;
    float plainValue;
};

/** Records what a host would record of one parameter: gestures and values, in order. */
class ParameterRecorder final : private juce::AudioProcessorParameter::Listener
{
public:
    explicit ParameterRecorder (juce::RangedAudioParameter& p)
        : parameter (p) { parameter.addListener (this); }
    ~ParameterRecorder() override { parameter.removeListener (this); }

    std::vector<ParameterEvent> events;

private:
    void parameterValueChanged (int, float newValue) override
    {
        events.push_back ({ ParameterEvent::Kind::value, parameter.convertFrom0to1 (newValue) });
    }

    void parameterGestureChanged (int, bool starting) override
    {
        events.push_back ({ starting ? ParameterEvent::Kind::begin : ParameterEvent::Kind::end, 0.0f });
    }

    juce::RangedAudioParameter& parameter;
};

inline void setPlain (TovelProcessor& processor, const char* id, float value)
{
    setParameterPlainValue (processor.parameters.getParameter (id), value);
}

/** A mouse event at an integer position in a component, as the framework would deliver it. */
inline juce::MouseEvent mouseAt (juce::Component& component, int x, int y)
{
    const juce::Point<float> position ((float) x, (float) y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, juce::Time::getCurrentTime(), position, juce::Time::getCurrentTime(), 1, false);
}
} // namespace editortest
