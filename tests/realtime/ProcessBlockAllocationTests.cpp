// The audio thread must never touch the heap: every processBlock here runs inside an
// allocation guard, across layouts, block sizes and parameter changes between blocks.

#include "AllocationGuard.h"

#include <support/ProcessorHarness.h>

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

using allocationguard::ScopedAllocationGuard;
using testsignals::SeededNoise;
using testsupport::ProcessorHarness;

namespace
{
// Written through a volatile pointer so the compiler cannot drop the allocations below.
void* volatile sink = nullptr;

struct alignas (64) OverAligned
{
    float data[16];
};
} // namespace

TEST (AllocationGuard, CatchesEveryKindOfHeapUse)
{
    struct Case
    {
        const char* name;
        void (*allocateSomething)();
    };

    const Case cases[] = {
        { "new and delete", []
          { auto* p = new int (1); sink = p; delete p; } },
        { "array new", []
          { auto* p = new float[32]; sink = p; delete[] p; } },
        { "nothrow new", []
          { auto* p = new (std::nothrow) double (2.0); sink = p; delete p; } },
        { "aligned new", []
          { auto* p = new OverAligned(); sink = p; delete p; } },
        { "a growing vector", []
          { std::vector<float> v; v.push_back (1.0f); sink = v.data(); } },
        { "a JUCE audio buffer (malloc)", []
          { juce::AudioBuffer<float> b (2, 64); sink = b.getWritePointer (0); } },
        { "a JUCE string", []
          { juce::String s ("a string long enough to need the heap"); sink = (void*) s.toRawUTF8(); } },
    };

    for (const auto& c : cases)
    {
        ScopedAllocationGuard guard;
        c.allocateSomething();
        EXPECT_GT (guard.heapCalls(), 0) << c.name;
    }

    // Outside a guard nothing is counted.
    const long before = allocationguard::heapCallsSeen();
    cases[0].allocateSomething();
    EXPECT_EQ (allocationguard::heapCallsSeen(), before);
}

TEST (RealtimeSafety, ProcessBlockNeverAllocatesWhateverTheLayoutBlockSizeOrParameters)
{
    struct Layout
    {
        int vocalChannels, beatChannels;
    };

    const Layout layouts[] = { { 1, 0 }, { 1, 1 }, { 1, 2 }, { 2, 0 }, { 2, 1 }, { 2, 2 } };

    // 1, odd sizes, exactly and far beyond the prepared size, and empty blocks.
    const int blockSizes[] = { 1, 3, 17, 0, 64, 511, 512, 800, 1, 4096, 8192, 7, 2049 };
    constexpr int preparedBlockSize = 512;
    constexpr int largestBlock = 8192;

    // Values set between blocks, one parameter at a time: every parameter, each mode.
    struct Change
    {
        const char* id;
        float value;
    };

    const Change changes[] = {
        { "target", -30.0f },
        { "up", 3.0f },
        { "down", 12.0f },
        { "speed", 100.0f },
        { "floor", -70.0f },
        { "quiet", 6.0f },
        { "beat", 100.0f },
        { "output", 6.0f },
        { "tovel", 12.0f },
        { "mode", 2.0f },
        { "deess", 0.0f },
        { "mode", 1.0f },
        { "speed", 0.0f },
        { "deess", 55.0f },
        { "mode", 0.0f },
        { "floor", -20.0f },
        { "quiet", 0.0f },
        { "output", -12.0f },
    };

    SeededNoise noise (SeededNoise::freshSeed());
    SCOPED_TRACE (noise.describe());

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (::testing::Message() << layout.vocalChannels << " vocal, " << layout.beatChannels << " beat");
        ProcessorHarness harness (layout.vocalChannels, layout.beatChannels, 48000.0, preparedBlockSize);

        // All buffers exist before the first guarded call; each block is a view on them.
        auto storage = harness.makeBuffer (largestBlock);
        for (int ch = 0; ch < storage.getNumChannels(); ++ch)
        {
            const auto signal = noise.make (largestBlock, 0.3f);
            storage.copyFrom (ch, 0, signal.data(), largestBlock);
        }

        juce::MidiBuffer midi;
        size_t changeIndex = 0;
        long heapCalls = 0;

        for (int round = 0; round < 4; ++round)
        {
            for (int blockSize : blockSizes)
            {
                const auto& change = changes[changeIndex++ % std::size (changes)];
                harness.setParameter (change.id, change.value);

                if (changeIndex % 7 == 0)
                    harness.processor.startLearn();

                juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), storage.getNumChannels(), blockSize);

                {
                    ScopedAllocationGuard guard;
                    harness.processor.processBlock (block, midi);
                    heapCalls += guard.heapCalls();
                }
            }
        }

        EXPECT_EQ (heapCalls, 0);
        EXPECT_TRUE (std::isfinite (harness.processor.rideState.currentGainDb.load()));
    }
}
