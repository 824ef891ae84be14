#include "ParameterWriteThread.h"

ParameterWriteThread::ParameterWriteThread() : juce::Thread ("Tovel parameter writes") {}

ParameterWriteThread::~ParameterWriteThread()
{
    signalThreadShouldExit();
    wakeUp.signal();
    stopThread (2000);
}

void ParameterWriteThread::post (Slot slot, juce::AudioProcessorParameter& parameter, float normalisedValue)
{
    auto& write = writes[(size_t) slot];
    write.parameter.store (&parameter, std::memory_order_relaxed);
    write.value.store (normalisedValue, std::memory_order_relaxed);

    if (! write.pending.exchange (true, std::memory_order_release))
        writesInFlight.fetch_add (1, std::memory_order_relaxed);

    if (! isThreadRunning())
        startThread();

    wakeUp.signal();
}

bool ParameterWriteThread::isIdle() const noexcept
{
    return writesInFlight.load (std::memory_order_acquire) == 0;
}

void ParameterWriteThread::run()
{
    while (! threadShouldExit())
    {
        wakeUp.wait (100);
        writePending();
    }
}

void ParameterWriteThread::writePending()
{
    for (auto& write : writes)
    {
        if (! write.pending.exchange (false, std::memory_order_acquire))
            continue;

        if (auto* parameter = write.parameter.load (std::memory_order_relaxed))
            parameter->setValueNotifyingHost (write.value.load (std::memory_order_relaxed));

        writesInFlight.fetch_sub (1, std::memory_order_release);
    }
}
