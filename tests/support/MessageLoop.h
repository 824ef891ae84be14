#pragma once

// Running the message loop from a test, as a host's message thread would: timers fire and
// posted messages are delivered. Without modal loops the framework offers no public way
// to run its loop for a while, so its own single-message step is declared here.

#include <juce_events/juce_events.h>

#include <functional>

#if ! JUCE_MODAL_LOOPS_PERMITTED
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

namespace tovel::test
{
/** Runs the message loop of this (the message) thread for the given time. */
inline void runMessageLoopFor (double milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
#if JUCE_MODAL_LOOPS_PERMITTED
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
#else
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
#endif
    }
}

/** Runs the message loop until the condition holds or the time is up; returns whether
    the condition held. */
inline bool runMessageLoopUntil (const std::function<bool()>& condition, double timeoutMilliseconds = 3000.0)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;

        runMessageLoopFor (1.0);
    }

    return true;
}
} // namespace tovel::test
