/*
 * Carries the newest value for each slot to the host from a worker thread: post() fills a slot and
 * signals, and run() wakes to let writePending() empty the slots.
 */
#include "ParameterWriteThread.h"

ParameterWriteThread::ParameterWriteThread() : juce::Thread ("Tovel parameter writes") {}

ParameterWriteThread::~ParameterWriteThread()
{
    signalThreadShouldExit();
    // stopThread() does not signal this event, so without it a worker blocked in its endless wait
    // would never see the exit flag.
    wakeUp.signal();
    stopThread (2000);
}

void ParameterWriteThread::post (Slot slot, juce::AudioProcessorParameter& parameter, float normalisedValue)
{
    auto& write = writes[(size_t) slot];
    write.parameter.store (&parameter, std::memory_order_relaxed);
    write.value.store (normalisedValue, std::memory_order_relaxed);
    write.pending.store (true, std::memory_order_release);

    if (! isThreadRunning())
        startThread();

    wakeUp.signal();
}

void ParameterWriteThread::run()
{
    while (! threadShouldExit())
    {
        wakeUp.wait (-1);
        writePending();
    }
}

void ParameterWriteThread::writePending()
{
    for (auto& write : writes)
    {
        // Clearing the flag before reading the value means a post landing in between sets it again
        // and is written on the next pass.
        if (! write.pending.exchange (false, std::memory_order_acquire))
            continue;

        if (auto* parameter = write.parameter.load (std::memory_order_relaxed))
            parameter->setValueNotifyingHost (write.value.load (std::memory_order_relaxed));
    }
}
