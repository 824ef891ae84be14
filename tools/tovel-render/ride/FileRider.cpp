/*
 * Runs the ride engine block by block, with settings read afresh from the parameters each time.
 * What the engine publishes in rideState flows back into the parameters through runTimerWork, so
 * the next block sees it. prepare must come first, since the channel counts start at zero.
 */
#include "ride/FileRider.h"

#include <settings/BlockSettings.h>
#include <settings/TimerResults.h>

FileRider::FileRider() = default;

void FileRider::prepare (double rate, int vocal, int beat)
{
    sampleRate = rate;
    vocalChannels = vocal;
    beatChannels = beat;
    engine.prepare (rate, vocal);
}

void FileRider::process (juce::AudioBuffer<float>& block) noexcept
{
    float* const* channels = block.getArrayOfWritePointers();
    const int numSamples = block.getNumSamples();
    const auto valueOf = [this] (ParameterIndex index)
    { return parameters.value (index); };
    readBlockSettings (blockSettings, valueOf);
    // The beat's channels follow the vocal's in the same buffer; without a beat the engine gets a
    // null pointer.
    engine.process (channels, vocalChannels, beatChannels > 0 ? channels + vocalChannels : nullptr, beatChannels, numSamples,
                    blockSettings);
}

void FileRider::runTimerWork()
{
    // A plain load first, as the processor's timer does: the exchange is a locked
    // instruction, and this runs after every block.
    if (rideState.learnReady.load (std::memory_order_acquire) && rideState.learnReady.exchange (false))
        parameters.setNormalisedValue (targetIndex, timerresults::learnedTarget (rideState.learnedTargetDb.load()));

    // A learned target is applied in every mode; only the write-back below is limited to Write.
    if ((int) parameters.value (modeIndex) != (int) AutomationMode::write)
        return;

    if (const auto normalised = timerresults::writeBack (rideState.currentGainDb.load(), parameters.normalisedValue (tovelIndex)))
        parameters.setNormalisedValue (tovelIndex, *normalised);
}
