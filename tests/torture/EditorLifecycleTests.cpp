// A user opens and closes the plug-in window again and again while the track plays. A
// hundred editors are made and deleted while an audio thread processes blocks; each one
// runs its timers and paints before it goes. Nothing may stay behind: the processor
// forgets its editor, and the heap in use does not grow with the number of editors.
//
// The framework's leak detector is compiled into debug builds only, so the heap itself
// is measured: glibc's count of bytes in use, or AddressSanitizer's in the sanitized
// build (whose leak checker also reports anything still unreachable at exit).

#include <processor/TovelProcessor.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime's allocator interface (gcc ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
 #include <malloc.h>
#endif

#include <support/MessageLoop.h>

namespace
{
size_t heapBytesInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

using tovel::test::runMessageLoopFor;

/** Processes blocks of a moving tone on its own thread until destroyed. */
class AudioThread
{
public:
    explicit AudioThread (TovelProcessor& p) : processor (p), thread ([this]
                                                                      { run(); }) {}

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    long blocks() const noexcept { return blockCount.load(); }
    long nonFiniteSamples() const noexcept { return nonFinite.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels(), 256);
        juce::MidiBuffer midi;
        double phase = 0.0;
        int n = 0;

        while (! stop.load())
        {
            const float level = (n++ / 40) % 2 == 0 ? 0.02f : 0.4f;
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float x = level * (float) std::sin (phase);
                phase = std::fmod (phase + 0.06, juce::MathConstants<double>::twoPi);
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    buffer.setSample (c, i, x);
            }

            processor.processBlock (buffer, midi);

            for (int c = 0; c < processor.getTotalNumOutputChannels(); ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        ++nonFinite;

            ++blockCount;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    }

    TovelProcessor& processor;
    std::atomic<bool> stop { false };
    std::atomic<long> blockCount { 0 }, nonFinite { 0 };
    std::thread thread;
};
} // namespace

TEST (EditorLifecycle, HundredEditorsOpenAndCloseWhileAudioRunsAndLeaveNothingBehind)
{
    TovelProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    AudioThread audio (processor);

    juce::Image image (juce::Image::ARGB, 1120, 680, true);

    auto openAndClose = [&] (bool measureOpenEditor) -> size_t
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        EXPECT_NE (editor, nullptr);
        if (editor == nullptr)
            return 0;

        EXPECT_EQ (processor.getActiveEditor(), editor.get());

        // Long enough for the editor's and the processor's timers to fire.
        runMessageLoopFor (20.0);
        juce::Graphics g (image);
        editor->paintEntireComponent (g, false);

        const size_t whileOpen = measureOpenEditor ? heapBytesInUse() : 0;

        // As every plug-in wrapper closes an editor: the processor is told first. JUCE 7
        // also forgets an editor deleted without that; JUCE 8 keeps pointing at it.
        processor.editorBeingDeleted (editor.get());
        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
        return whileOpen;
    };

    // The first editors fill the framework's caches (typefaces, glyphs, images).
    constexpr int warmUp = 10;
    constexpr int editors = 100;
    for (int i = 0; i < warmUp; ++i)
        openAndClose (false);

    runMessageLoopFor (20.0);
    const size_t settled = heapBytesInUse();
    const size_t withEditor = openAndClose (true);
    ASSERT_GT (withEditor, settled) << "an open editor should hold memory of its own";
    const size_t editorFootprint = withEditor - settled;

    for (int i = warmUp + 1; i < editors; ++i)
        openAndClose (false);

    runMessageLoopFor (20.0);
    const size_t after = heapBytesInUse();
    const long growth = (long) after - (long) settled;

    // Leaking even a small part of each editor would add up over ninety of them.
    EXPECT_LT (growth, (long) editorFootprint / 4)
        << "heap grew by " << growth << " bytes over " << editors - warmUp
        << " editors; one open editor holds " << editorFootprint;

    EXPECT_GT (audio.blocks(), editors) << "the audio thread should have run throughout";
    EXPECT_EQ (audio.nonFiniteSamples(), 0);
}
