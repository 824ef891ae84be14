#pragma once

#include "processor/TovelProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

#include <support/MessageLoop.h>

namespace tovel::test
{
/** Lets the processor's timer run the given number of times. A pending Learn result is
    the marker: the timer takes it at the start of a tick and finishes that tick before
    the loop returns, so when the flag is seen cleared one whole tick has run. The marker
    re-writes "target" with its own current value, so it moves no parameter. */
inline bool runProcessorTimerTicks (TovelProcessor& processor, int ticks)
{
    for (int i = 0; i < ticks; ++i)
    {
        processor.rideState.learnedTargetDb = processor.getRawValue (targetIndex);
        processor.rideState.learnReady = true;

        if (! runMessageLoopUntil ([&processor]
                                   { return ! processor.rideState.learnReady.load(); }))
            return false;
    }

    return true;
}

inline juce::RangedAudioParameter& parameterFor (TovelProcessor& processor, ParameterIndex index)
{
    return *processor.parameters.getParameter (parameterIdTable[(size_t) index]);
}

/** Sets a plain value the way a host does: normalised, then notified. */
inline void setPlainAsHost (TovelProcessor& processor, ParameterIndex index, float plainValue)
{
    auto& parameter = parameterFor (processor, index);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
}

inline float plainValueOf (TovelProcessor& processor, ParameterIndex index)
{
    return processor.getRawValue (index);
}

/** What a host observes on the parameters: value changes and gesture begin / end, in
    order. It must outlive the processor it listens to (the processor may end a gesture
    while it is destroyed), so it never detaches. */
class ParameterRecorder final : public juce::AudioProcessorParameter::Listener
{
public:
    enum class Kind
    {
        value,
        gestureBegin,
        gestureEnd
    };

    struct Event
    {
        Kind kind;
        int parameterIndex;
        float value;
    };

    void listenTo (juce::AudioProcessor& processor)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }

    void parameterValueChanged (int parameterIndex, float newValue) override
    {
        events.push_back ({ Kind::value, parameterIndex, newValue });
    }

    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override
    {
        events.push_back ({ gestureIsStarting ? Kind::gestureBegin : Kind::gestureEnd, parameterIndex, 0.0f });
    }

    std::vector<Event> eventsFor (ParameterIndex index) const
    {
        std::vector<Event> result;

        for (const auto& e : events)
            if (e.parameterIndex == (int) index)
                result.push_back (e);

        return result;
    }

    int count (ParameterIndex index, Kind kind) const
    {
        int n = 0;

        for (const auto& e : events)
            n += (e.parameterIndex == (int) index && e.kind == kind) ? 1 : 0;

        return n;
    }

    int countGestures() const
    {
        int n = 0;

        for (const auto& e : events)
            n += e.kind != Kind::value ? 1 : 0;

        return n;
    }

    std::vector<Event> events;
};
} // namespace tovel::test
