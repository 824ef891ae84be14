#pragma once

#include <processor/TovelProcessor.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

#if !JUCE_MODAL_LOOPS_PERMITTED
// The framework's own step of its message loop. Without modal loops it offers no public
// way to run the loop for a while, which is what a test needs to let timers tick.
namespace juce
{
#if JUCE_MAJOR_VERSION >= 8
namespace detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
using detail::dispatchNextMessageOnSystemQueue;
#else
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
#endif
} // namespace juce
#endif

namespace editortest
{
/** Runs the message loop, and with it the framework's timers, until the condition holds
    or the time is up. Returns whether the condition held. */
inline bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;

#if JUCE_MODAL_LOOPS_PERMITTED
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
#else
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
#endif
    }

    return true;
}

/** Runs the message loop for a while, long enough for several 16 ms ticks. */
inline void runMessageLoopFor (int ms)
{
    runMessageLoopUntil ([]
                         { return false; },
                         ms);
}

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
