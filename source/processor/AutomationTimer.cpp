// The processor's own 33 ms message-thread timer: it applies a finished Learn to the
// Target and, in Write mode, records the ride gain into the "tovel" parameter inside one
// open gesture, so that a host recording automation records the ride.
//
// Every call into the host made from here (a parameter write, a gesture) must happen on
// a thread the host knows. When the message thread is one the framework started itself
// (the VST3 wrapper on Linux while no editor is open), values go out through the
// parameter write thread instead, and gestures wait until the host's thread is back.

#include "TovelProcessor.h"

#include <settings/TimerResults.h>

void TovelProcessor::timerCallback()
{
    applyLearnResult();
    updateWriteBack();
}

bool TovelProcessor::messageThreadIsTheHosts() const
{
    // Linux's VST3 wrapper runs the message loop on a juce::Thread of its own whenever
    // the host has lent it no run loop; a host's own UI thread is never a juce::Thread.
    return wrapperType != wrapperType_VST3 || juce::Thread::getCurrentThread() == nullptr;
}

void TovelProcessor::writeNormalised (ParameterWriteThread::Slot slot, juce::RangedAudioParameter& parameter,
                                      float normalised)
{
    if (messageThreadIsTheHosts())
        parameter.setValueNotifyingHost (normalised);
    else
        parameterWrites.post (slot, parameter, normalised);
}

void TovelProcessor::applyLearnResult()
{
    // A plain load first: the exchange is a locked instruction, and a caller that runs
    // this after every block (a file render) would pay for it on every one.
    if (! rideState.learnReady.load (std::memory_order_acquire) || ! rideState.learnReady.exchange (false))
        return;

    if (auto* target = parameters.getParameter ("target"))
        writeNormalised (ParameterWriteThread::Slot::target, *target, timerresults::learnedTarget (rideState.learnedTargetDb.load()));
}

void TovelProcessor::updateWriteBack()
{
    const int mode = (int) getRawValue (modeIndex);

    // The parameter is looked up (by its ID, in a map) only when there is something to
    // write or a gesture to end: most timer calls have neither.
    if (mode != (int) AutomationMode::write)
    {
        if (writeGestureOpen && messageThreadIsTheHosts())
            endWriteGesture();

        return;
    }

    auto* tovel = parameters.getParameter ("tovel");

    if (tovel == nullptr)
        return;

    if (! writeGestureOpen && messageThreadIsTheHosts())
    {
        tovel->beginChangeGesture();
        writeGestureOpen = true;
    }

    if (const auto normalised = timerresults::writeBack (rideState.currentGainDb.load(), tovel->getValue()))
        writeNormalised (ParameterWriteThread::Slot::tovel, *tovel, *normalised);
}

void TovelProcessor::endWriteGesture()
{
    if (auto* tovel = parameters.getParameter ("tovel"))
        tovel->endChangeGesture();

    writeGestureOpen = false;
}

void TovelProcessor::editorClosing()
{
    // Once the last editor has gone, the VST3 wrapper on Linux may take the message loop
    // to its own thread, where the gesture could not be ended: end it now, on the host's
    // thread. The next tick in Write opens a new one wherever the host's thread allows.
#if JUCE_LINUX || JUCE_BSD
    if (writeGestureOpen && wrapperType == wrapperType_VST3 && messageThreadIsTheHosts())
        endWriteGesture();
#endif
}
