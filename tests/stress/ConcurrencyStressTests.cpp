// One processor and its open editor, driven the way a host drives them, all at once:
//  - the audio thread processes blocks of changing sizes, some of them bypassed;
//  - a host thread automates every parameter (with gestures) and selects programs;
//  - a state thread saves the state and restores saved blocks;
//  - the message thread (this one) runs the message loop, which fires the processor's
//    and the editor's timers, and paints the editor into an image.
// Every output sample stays finite, every saved block is well formed, nothing crashes;
// under ThreadSanitizer (make check-deep) no data race is reported either.
// TOVEL_STRESS_SECONDS sets how long the threads run (default 2).

#include <processor/Parameters.h>
#include <processor/TovelProcessor.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <support/MessageLoop.h>

namespace
{
using tovel::test::runMessageLoopFor;

double stressSeconds()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("TOVEL_STRESS_SECONDS", {});
    return text.isNotEmpty() ? juce::jlimit (0.1, 3600.0, text.getDoubleValue()) : 2.0;
}

/** A saved block as the framework writes it: magic, the length of the text, the text, a
    zero byte, with a TOVEL root that holds all eleven parameters. */
bool isWellFormedState (const juce::MemoryBlock& block)
{
    const auto size = block.getSize();
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    if (size < 10 || std::memcmp (bytes, "VC2!", 4) != 0 || bytes[size - 1] != 0)
        return false;

    const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length != size - 9)
        return false;

    auto xml = juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), (int) length));
    if (xml == nullptr || xml->getTagName() != "TOVEL")
        return false;

    for (const auto* id : parameterIdTable)
        if (xml->getChildByAttribute ("id", id) == nullptr)
            return false;

    return true;
}

struct Counters
{
    std::atomic<long> blocks { 0 }, samples { 0 }, nonFinite { 0 };
    std::atomic<long> automationSweeps { 0 }, programChanges { 0 };
    std::atomic<long> saves { 0 }, restores { 0 }, badSaves { 0 };
};
} // namespace

TEST (ConcurrencyStress, AudioAutomationStateAndEditorAtOnce)
{
    TovelProcessor processor;
    constexpr int maximumBlock = 2048;
    processor.prepareToPlay (48000.0, maximumBlock);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    Counters counters;
    std::atomic<bool> stop { false };

    std::thread audio ([&]
                       {
        juce::Random random (1);
        const int channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, maximumBlock);
        juce::MidiBuffer midi;
        double phase = 0.0;

        while (! stop.load())
        {
            // Mostly host-like sizes, now and then an odd or empty one.
            const int pick = random.nextInt (10);
            const int size = pick == 0 ? 0 : pick < 4 ? 1 + random.nextInt (maximumBlock) : 64 << random.nextInt (6);
            buffer.setSize (channels, size, false, false, true);

            // A tone that comes and goes in level, so the ride keeps moving.
            const float level = (float) juce::Decibels::decibelsToGain (-50.0 + 45.0 * random.nextDouble());
            for (int i = 0; i < size; ++i)
            {
                const float x = level * (float) std::sin (phase);
                phase = std::fmod (phase + 0.0573, juce::MathConstants<double>::twoPi);
                for (int c = 0; c < channels; ++c)
                    buffer.setSample (c, i, c < 2 ? x : 0.5f * x);
            }

            if (random.nextInt (16) == 0)
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);

            for (int c = 0; c < processor.getTotalNumOutputChannels(); ++c)
                for (int i = 0; i < size; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        ++counters.nonFinite;

            ++counters.blocks;
            counters.samples += size;
        } });

    std::thread host ([&]
                      {
        juce::Random random (2);
        auto parameters = processor.getParameters();

        while (! stop.load())
        {
            for (auto* parameter : parameters)
            {
                parameter->beginChangeGesture();
                for (int step = 0; step < 4; ++step)
                    parameter->setValueNotifyingHost (random.nextFloat());
                parameter->endChangeGesture();
            }

            ++counters.automationSweeps;

            if (random.nextInt (4) == 0)
            {
                processor.setCurrentProgram (random.nextInt (processor.getNumPrograms()));
                ++counters.programChanges;
            }

            // A host automates at its own pace; one that never paused would keep the
            // message thread delivering parameter updates without end, and starve it.
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        } });

    std::thread state ([&]
                       {
        std::vector<juce::MemoryBlock> saved;

        while (! stop.load())
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            ++counters.saves;

            if (! isWellFormedState (block))
                ++counters.badSaves;

            saved.push_back (std::move (block));
            if (saved.size() > 8)
                saved.erase (saved.begin());

            const auto& restore = saved[(size_t) counters.saves.load() % saved.size()];
            processor.setStateInformation (restore.getData(), (int) restore.getSize());
            ++counters.restores;

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        } });

    // The message thread: timers and repaints until the time is up.
    const auto end = juce::Time::getMillisecondCounterHiRes() + 1000.0 * stressSeconds();
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    long paints = 0;

    // Past the time, the run goes on until every side has had its turn a few times (a
    // loaded machine may starve one of them), but never longer than half a minute more.
    auto everySideRan = [&]
    {
        return counters.blocks.load() > 20 && counters.automationSweeps.load() > 20
               && counters.programChanges.load() > 2 && counters.restores.load() > 20 && paints > 2;
    };

    while (juce::Time::getMillisecondCounterHiRes() < end
           || (! everySideRan() && juce::Time::getMillisecondCounterHiRes() < end + 30000.0))
    {
        runMessageLoopFor (16.0);

        juce::Graphics g (image);
        editor->paintEntireComponent (g, false);
        ++paints;
    }

    stop = true;
    audio.join();
    host.join();
    state.join();

    processor.editorBeingDeleted (editor.get()); // as a plug-in wrapper closes an editor
    editor.reset();
    processor.releaseResources();

    std::printf ("stress: %ld blocks (%ld samples), %ld automation sweeps, %ld program changes, "
                 "%ld saves and restores, %ld editor paints\n",
                 counters.blocks.load(), counters.samples.load(), counters.automationSweeps.load(),
                 counters.programChanges.load(), counters.restores.load(), paints);

    EXPECT_EQ (counters.nonFinite.load(), 0);
    EXPECT_EQ (counters.badSaves.load(), 0);

    // Each side ran while the others did: otherwise the test has proved nothing.
    EXPECT_TRUE (everySideRan());

    // The ride settled on a finite gain inside its range.
    const float gain = processor.rideState.currentGainDb.load();
    EXPECT_TRUE (std::isfinite (gain));
    EXPECT_LE (std::abs (gain), 24.0f);
}
