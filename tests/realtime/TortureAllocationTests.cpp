// The host-torture run once more, with every processBlock and every parameter jump
// inside the allocation guard: whatever the rate, layout, block size or input, the audio
// thread never touches the heap. Parameter changes count too, since a VST3 host delivers
// them on the audio thread. Only preparation and the test's own buffers are outside.

#include "AllocationGuard.h"

#include <torture/TortureSignals.h>

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

using allocationguard::ScopedAllocationGuard;
using namespace torture;

// One processor and one random stream serve all rates and layouts in turn, so each prepareToPlay
// meets the state left by the combinations before it.
TEST (RealtimeTorture, NothingAllocatesWhateverTheRateLayoutBlockOrInput)
{
    const auto seed = seedFromEnvironment();
    SCOPED_TRACE ("seed " + std::to_string (seed) + " (set TOVEL_TORTURE_SEED to repeat)");
    // Sizes, bypasses, jumps and input come from this one stream, so a seed repeats a run only
    // while the order of the draws stays the same.
    juce::Random random (seed);

    constexpr int largestBlock = 8192;
    TovelProcessor processor;
    juce::MidiBuffer midi;

    for (const double rate : sampleRates)
    {
        for (size_t l = 0; l < layouts().size(); ++l)
        {
            SCOPED_TRACE (::testing::Message() << rate << " Hz, layout " << l);
            ASSERT_TRUE (processor.setBusesLayout (layouts()[l]));
            // The processor is told 512 samples while blocks run up to 8192, so blocks far larger
            // than announced must not allocate either.
            processor.prepareToPlay (rate, 512);

            // processBlock works in place, so the buffer needs room for whichever side has more
            // channels.
            const int channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
            juce::AudioBuffer<float> storage (channels, largestBlock);
            long heapCalls = 0;
            int64_t position = 0;

            for (const auto kind : inputs)
            {
                for (int call = 0; call < 12; ++call)
                {
                    // The first four calls for an input take a size from the table, the other
                    // eight draw from the whole range. nextInt excludes its upper bound, hence the
                    // + 1; a draw of 0 gives an empty block.
                    const int size = call < 4 ? blockSizes[(size_t) random.nextInt ((int) std::size (blockSizes))]
                                              : random.nextInt (largestBlock + 1);

                    for (int i = 0; i < size; ++i)
                    {
                        const float x = inputSample (kind, random, position + i, rate);
                        for (int c = 0; c < channels; ++c)
                            storage.setSample (c, i, x);
                    }
                    position += size;

                    // A view on storage, built before the guard starts so that only the
                    // processor's own work is counted.
                    juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), channels, size);
                    const bool bypassed = random.nextInt (8) == 0;
                    const bool jump = random.nextInt (3) == 0;

                    {
                        // The count is read while the guard still lives, and the assertions come
                        // after it closes, because building a failure message may itself use the
                        // heap.
                        ScopedAllocationGuard guard;
                        if (jump)
                            jumpParameters (processor, random);

                        if (bypassed)
                            processor.processBlockBypassed (block, midi);
                        else
                            processor.processBlock (block, midi);

                        heapCalls += guard.heapCalls();
                    }

                    const float gain = processor.rideState.currentGainDb.load();
                    ASSERT_TRUE (std::isfinite (gain));
                    // Checked after each block, so the run stops at the first bad gain, while heap
                    // calls are summed over the whole layout.
                    ASSERT_LE (std::abs (gain), 24.0f);
                }
            }

            EXPECT_EQ (heapCalls, 0);
        }
    }
}
