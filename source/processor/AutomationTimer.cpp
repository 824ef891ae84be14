// The processor's own 33 ms message-thread timer: it applies a finished Learn to the
// Target and, in Write mode, records the ride gain into the "tovel" parameter inside one
// open gesture, so that a host recording automation records the ride.

#include "TovelProcessor.h"

namespace
{
// Just under a quarter of one 0.1 dB step (0.1 / 48 in normalised units): any real move
// is written, repeated identical values are not.
constexpr float writeBackThreshold = 0.0005f;
} // namespace

void TovelProcessor::timerCallback()
{
    applyLearnResult();
    updateWriteBack();
}

void TovelProcessor::applyLearnResult()
{
    // A plain load first: the exchange is a locked instruction, and a caller that runs
    // this after every block (a file render) would pay for it on every one.
    if (! rideState.learnReady.load (std::memory_order_acquire) || ! rideState.learnReady.exchange (false))
        return;

    if (auto* target = parameters.getParameter ("target"))
    {
        float learned = rideState.learnedTargetDb.load();
        learned = learned < -42.0f ? -42.0f : juce::jmin (learned, 0.0f);
        setParameterPlainValue (target, learned);
    }
}

void TovelProcessor::updateWriteBack()
{
    const int mode = (int) getRawValue (modeIndex);

    // The parameter is looked up (by its ID, in a map) only when there is something to
    // write or a gesture to end: most timer calls have neither.
    if (mode != (int) AutomationMode::write)
    {
        if (writeGestureOpen)
        {
            if (auto* tovel = parameters.getParameter ("tovel"))
                tovel->endChangeGesture();

            writeGestureOpen = false;
        }

        return;
    }

    auto* tovel = parameters.getParameter ("tovel");

    if (tovel == nullptr)
        return;

    if (! writeGestureOpen)
    {
        tovel->beginChangeGesture();
        writeGestureOpen = true;
    }

    float gain = rideState.currentGainDb.load();
    gain = gain < -24.0f ? -24.0f : juce::jmin (gain, 24.0f);

    const float normalised = tovel->convertTo0to1 (tovel->getNormalisableRange().snapToLegalValue (gain));

    if (std::abs (normalised - tovel->getValue()) > writeBackThreshold)
        tovel->setValueNotifyingHost (normalised);
}
