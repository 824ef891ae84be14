#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/** Writes parameter values from a thread of its own, for the times when the message
    thread is one that the host does not know.

    Without a run loop from the host (no editor open), the framework's VST3 wrapper on
    Linux runs the message loop on a thread it starts itself, and a parameter written there
    is passed to the host's component handler on that thread. Hosts expect those calls on
    their own UI thread only, and some crash on any other. Written from this thread
    instead, the wrapper hands the change to the host as an output parameter change of its
    next process call, the channel VST3 defines for a processor's own changes.

    post() is called on the message thread. The newest value posted for a parameter wins;
    the thread starts with the first post and ends with this object. */
class ParameterWriteThread final : private juce::Thread
{
public:
    /** The parameters written this way, each with a slot of its own. */
    enum class Slot
    {
        target,
        tovel
    };

    ParameterWriteThread();
    ~ParameterWriteThread() override;

    void post (Slot slot, juce::AudioProcessorParameter& parameter, float normalisedValue);

private:
    struct PendingWrite
    {
        std::atomic<juce::AudioProcessorParameter*> parameter { nullptr };
        std::atomic<float> value { 0.0f };
        std::atomic<bool> pending { false };
    };

    void run() override;
    void writePending();

    std::array<PendingWrite, 2> writes;
    juce::WaitableEvent wakeUp;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterWriteThread)
};
