// The timer's calls into the host happen only on a thread the host knows. Linux's VST3
// wrapper runs the message loop on a thread of its own while no editor is open; there the
// processor's parameter writes must come from its write thread instead (which the
// wrapper reports as output parameter changes), and gestures must wait for the host's
// thread. These cases make a thread of the test's the message thread the way the wrapper
// does, and look at which thread each call reached the listeners on.

#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace tovel::test;

namespace
{
/** A parameter listener that notes, for every call, the thread it came on. */
class ThreadRecorder final : public juce::AudioProcessorParameter::Listener
{
public:
    using Kind = ParameterRecorder::Kind;

    struct Event
    {
        Kind kind;
        int parameterIndex;
        float value;
        std::thread::id thread;
    };

    void listenTo (juce::AudioProcessor& processor)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }

    void parameterValueChanged (int parameterIndex, float newValue) override
    {
        add ({ Kind::value, parameterIndex, newValue, std::this_thread::get_id() });
    }

    void parameterGestureChanged (int parameterIndex, bool starting) override
    {
        add ({ starting ? Kind::gestureBegin : Kind::gestureEnd, parameterIndex, 0.0f, std::this_thread::get_id() });
    }

    std::vector<Event> snapshot() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return events;
    }

    void clear()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        events.clear();
    }

private:
    void add (Event e)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        events.push_back (e);
    }

    mutable std::mutex mutex;
    std::vector<Event> events;
};

/** Stands in for the VST3 wrapper's own message thread: a juce::Thread that makes itself
    the message thread and runs the work it is given there, one job at a time. While it
    lives, the test's thread is not the message thread. */
class FrameworkMessageThread final : private juce::Thread
{
public:
    FrameworkMessageThread() : juce::Thread ("framework message thread") { startThread(); }

    ~FrameworkMessageThread() override
    {
        signalThreadShouldExit();
        jobReady.signal();
        stopThread (2000);
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

    /** Runs job on this thread and waits until it has run. */
    void runAndWait (std::function<void()> job)
    {
        pending = std::move (job);
        jobDone.reset();
        jobReady.signal();
        jobDone.wait (5000);
    }

    std::thread::id id() const { return threadId.load(); }

private:
    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        threadId = std::this_thread::get_id();

        while (! threadShouldExit())
        {
            if (! jobReady.wait (100) || threadShouldExit())
                continue;

            if (pending)
                std::exchange (pending, nullptr)();

            jobDone.signal();
        }
    }

    std::function<void()> pending;
    juce::WaitableEvent jobReady, jobDone;
    std::atomic<std::thread::id> threadId {};
};

/** Polls until condition holds, for up to two seconds. */
bool eventually (const std::function<bool()>& condition)
{
    for (int i = 0; i < 2000; ++i)
    {
        if (condition())
            return true;

        juce::Thread::sleep (1);
    }

    return condition();
}

/** A processor made the way a plug-in wrapper of the given type makes it. */
std::unique_ptr<TovelProcessor> makeProcessorFor (juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto processor = std::make_unique<TovelProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

int countOf (const std::vector<ThreadRecorder::Event>& events, ThreadRecorder::Kind kind, ParameterIndex index)
{
    int n = 0;

    for (const auto& e : events)
        n += (e.kind == kind && e.parameterIndex == (int) index) ? 1 : 0;

    return n;
}

class HostThread : public ::testing::Test
{
protected:
    void SetUp() override
    {
        recorder.listenTo (*processor);
        setPlainAsHost (*processor, modeIndex, (float) AutomationMode::write);
        recorder.clear();
    }

    ThreadRecorder recorder; // outlives the processor
    std::unique_ptr<TovelProcessor> processor = makeProcessorFor (juce::AudioProcessor::wrapperType_VST3);
};
} // namespace

TEST_F (HostThread, OnTheFrameworksOwnMessageThreadValuesGoOutFromAnotherThreadAndNoGestureOpens)
{
    {
        FrameworkMessageThread frameworkThread;

        for (const float gain : { 3.04f, 6.0f })
        {
            processor->rideState.currentGainDb = gain;
            frameworkThread.runAndWait ([this]
                                        { processor->runTimerWork(); });
            const float expected = std::round (gain * 10.0f) / 10.0f;
            EXPECT_TRUE (eventually ([&]
                                     { return plainValueOf (*processor, tovelIndex) == expected; }))
                << gain;
        }

        // A Learn that finishes meanwhile reaches "target" the same way.
        processor->rideState.learnedTargetDb = -20.04f;
        processor->rideState.learnReady = true;
        frameworkThread.runAndWait ([this]
                                    { processor->runTimerWork(); });
        EXPECT_TRUE (eventually ([&]
                                 { return plainValueOf (*processor, targetIndex) == -20.0f; }));

        const auto events = recorder.snapshot();
        ASSERT_EQ (countOf (events, ThreadRecorder::Kind::value, tovelIndex), 2);
        EXPECT_EQ (countOf (events, ThreadRecorder::Kind::value, targetIndex), 1);

        for (const auto& e : events)
        {
            EXPECT_EQ (e.kind, ThreadRecorder::Kind::value) << "no gesture without the host's thread";
            EXPECT_NE (e.thread, frameworkThread.id()) << "called the host from the framework's thread";
            EXPECT_NE (e.thread, std::this_thread::get_id());
        }
    }

    // The host's thread is the message thread again: the stay in Write gets its gesture,
    // and values are written there directly.
    recorder.clear();
    processor->rideState.currentGainDb = 1.0f;
    ASSERT_TRUE (runProcessorTimerTicks (*processor, 1));

    const auto events = recorder.snapshot();
    ASSERT_EQ (countOf (events, ThreadRecorder::Kind::gestureBegin, tovelIndex), 1);
    ASSERT_EQ (countOf (events, ThreadRecorder::Kind::value, tovelIndex), 1);

    for (const auto& e : events)
        EXPECT_EQ (e.thread, std::this_thread::get_id());
}

TEST_F (HostThread, AGestureOpenedOnTheHostsThreadIsNotEndedFromTheFrameworksThread)
{
    processor->rideState.currentGainDb = 2.0f;
    ASSERT_TRUE (runProcessorTimerTicks (*processor, 1));
    ASSERT_EQ (countOf (recorder.snapshot(), ThreadRecorder::Kind::gestureBegin, tovelIndex), 1);

    setPlainAsHost (*processor, modeIndex, (float) AutomationMode::ride);

    {
        FrameworkMessageThread frameworkThread;
        frameworkThread.runAndWait ([this]
                                    { processor->runTimerWork(); });
        EXPECT_EQ (countOf (recorder.snapshot(), ThreadRecorder::Kind::gestureEnd, tovelIndex), 0);
    }

    // Back on the host's thread, the first tick ends it.
    ASSERT_TRUE (runProcessorTimerTicks (*processor, 1));
    const auto events = recorder.snapshot();
    ASSERT_EQ (countOf (events, ThreadRecorder::Kind::gestureEnd, tovelIndex), 1);
    EXPECT_EQ (events.back().thread, std::this_thread::get_id());
}

TEST (HostThreadEditorClosing, EndsTheWriteGestureOnlyWhereTheFrameworkMayMoveTheMessageLoop)
{
    const struct
    {
        juce::AudioProcessor::WrapperType type;
        int endsWhenTheEditorCloses;
    } cases[] = {
#if JUCE_LINUX || JUCE_BSD
        { juce::AudioProcessor::wrapperType_VST3, 1 },
#else
        { juce::AudioProcessor::wrapperType_VST3, 0 },
#endif
        { juce::AudioProcessor::wrapperType_Standalone, 0 },
        { juce::AudioProcessor::wrapperType_LV2, 0 },
        { juce::AudioProcessor::wrapperType_Undefined, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.type);
        ThreadRecorder recorder;
        auto processor = makeProcessorFor (c.type);
        recorder.listenTo (*processor);
        setPlainAsHost (*processor, modeIndex, (float) AutomationMode::write);
        processor->rideState.currentGainDb = 4.0f;
        ASSERT_TRUE (runProcessorTimerTicks (*processor, 1));

        processor->editorClosing();
        EXPECT_EQ (countOf (recorder.snapshot(), ThreadRecorder::Kind::gestureEnd, tovelIndex), c.endsWhenTheEditorCloses);

        // Still in Write on the host's thread: the stay goes on inside a gesture.
        ASSERT_TRUE (runProcessorTimerTicks (*processor, 1));
        const auto events = recorder.snapshot();
        EXPECT_EQ (countOf (events, ThreadRecorder::Kind::gestureBegin, tovelIndex), 1 + c.endsWhenTheEditorCloses);

        processor.reset();
        const auto final = recorder.snapshot();
        EXPECT_EQ (countOf (final, ThreadRecorder::Kind::gestureBegin, tovelIndex),
                   countOf (final, ThreadRecorder::Kind::gestureEnd, tovelIndex));
    }
}
