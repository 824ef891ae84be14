// Write mode through the built VST3 module as a Linux host without an open editor drives
// it: the host lends no run loop, so the framework's wrapper runs its message loop on a
// thread of its own. The ride must reach the host as output parameter changes of
// process, and nothing may call the host's component handler from a thread the host
// does not know (a host such as Ardour crashes on that).

#include "Vst3ModuleFixture.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace Steinberg;
using namespace vst3module;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int32 blockSize = 512;

template <typename Interface>
bool isInterface (const TUID iid)
{
    return FUnknownPrivate::iidEqual (iid, Interface::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid);
}

/** Lives on the test's stack: reference counting has nothing to free. */
#define TOVEL_STACK_OBJECT_REFCOUNT                \
 uint32 PLUGIN_API addRef() override { return 1; } \
 uint32 PLUGIN_API release() override { return 1; }

/** The host's component handler: notes every edit call and the thread it came on. */
class RecordingComponentHandler final : public Vst::IComponentHandler
{
public:
    struct Call
    {
        const char* what;
        Vst::ParamID id;
        std::thread::id thread;
    };

    tresult PLUGIN_API queryInterface (const TUID requested, void** object) override
    {
        *object = isInterface<Vst::IComponentHandler> (requested) ? this : nullptr;
        return *object != nullptr ? kResultOk : kNoInterface;
    }

    TOVEL_STACK_OBJECT_REFCOUNT

    tresult PLUGIN_API beginEdit (Vst::ParamID id) override { return note ("beginEdit", id); }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue) override { return note ("performEdit", id); }
    tresult PLUGIN_API endEdit (Vst::ParamID id) override { return note ("endEdit", id); }
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }

    std::vector<Call> snapshot() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return calls;
    }

private:
    tresult note (const char* what, Vst::ParamID id)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        calls.push_back ({ what, id, std::this_thread::get_id() });
        return kResultOk;
    }

    mutable std::mutex mutex;
    std::vector<Call> calls;
};

/** One parameter's points in one process call. */
class ValueQueue final : public Vst::IParamValueQueue
{
public:
    explicit ValueQueue (Vst::ParamID idIn) : id (idIn) {}

    tresult PLUGIN_API queryInterface (const TUID requested, void** object) override
    {
        *object = isInterface<Vst::IParamValueQueue> (requested) ? this : nullptr;
        return *object != nullptr ? kResultOk : kNoInterface;
    }

    TOVEL_STACK_OBJECT_REFCOUNT

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }

    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= getPointCount())
            return kResultFalse;

        offset = points[(size_t) index].first;
        value = points[(size_t) index].second;
        return kResultOk;
    }

    tresult PLUGIN_API addPoint (int32 offset, Vst::ParamValue value, int32& index) override
    {
        index = getPointCount();
        points.emplace_back (offset, value);
        return kResultOk;
    }

    Vst::ParamID id;
    std::vector<std::pair<int32, Vst::ParamValue>> points;
};

/** The parameter changes of one process call, input or output. Queues are reserved up
    front so that their addresses stay put while the plug-in holds them. */
class ParameterChanges final : public Vst::IParameterChanges
{
public:
    ParameterChanges() { queues.reserve (64); }

    tresult PLUGIN_API queryInterface (const TUID requested, void** object) override
    {
        *object = isInterface<Vst::IParameterChanges> (requested) ? this : nullptr;
        return *object != nullptr ? kResultOk : kNoInterface;
    }

    TOVEL_STACK_OBJECT_REFCOUNT

    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? &queues[(size_t) index] : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (size_t i = 0; i < queues.size(); ++i)
        {
            if (queues[i].id == id)
            {
                index = (int32) i;
                return &queues[i];
            }
        }

        if (queues.size() == queues.capacity())
            return nullptr;

        index = getParameterCount();
        queues.emplace_back (id);
        return &queues.back();
    }

    void clear() { queues.clear(); }

    /** The last value of the parameter in this call, or a negative number. */
    double lastValueOf (Vst::ParamID id) const
    {
        for (const auto& q : queues)
            if (q.id == id && ! q.points.empty())
                return q.points.back().second;

        return -1.0;
    }

private:
    std::vector<ValueQueue> queues;
};

/** Rides a quiet stereo 250 Hz tone (about 15 dB below the default Target) in real time
    on an audio thread of its own, Mode set to Write by the first block's input changes,
    and returns the "tovel" values the plug-in reported per block (negative where it
    reported none). */
std::vector<double> rideInWrite (Vst::IAudioProcessor& processor, int blocks)
{
    std::vector<double> reported;

    std::thread audioThread ([&]
                             {
        std::vector<float> left (blockSize), right (blockSize), beatLeft (blockSize, 0.0f), beatRight (blockSize, 0.0f);
        std::vector<float> outLeft (blockSize), outRight (blockSize);
        float* vocalChannels[] { left.data(), right.data() };
        float* outChannels[] { outLeft.data(), outRight.data() };
        float* beatChannels[] { beatLeft.data(), beatRight.data() };
        Vst::AudioBusBuffers inputs[2] {}, output {};
        inputs[0].numChannels = 2;
        inputs[0].channelBuffers32 = vocalChannels;
        inputs[1].numChannels = 2;
        inputs[1].channelBuffers32 = beatChannels;
        output.numChannels = 2;
        output.channelBuffers32 = outChannels;

        ParameterChanges in, out;
        int64 phase = 0;
        const auto amplitude = (float) (std::sqrt (2.0) * std::pow (10.0, -33.0 / 20.0));
        const auto start = std::chrono::steady_clock::now();

        for (int b = 0; b < blocks; ++b)
        {
            for (int32 i = 0; i < blockSize; ++i, ++phase)
                left[(size_t) i] = right[(size_t) i] = amplitude * (float) std::sin (2.0 * M_PI * 250.0 * (double) phase / sampleRate);

            in.clear();
            out.clear();

            if (b == 0)
            {
                int32 index = 0, point = 0;
                in.addParameterData (vstParameterIdFor ("mode"), index)->addPoint (0, 0.5, point);
            }

            Vst::ProcessData data {};
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = blockSize;
            data.numInputs = 2;
            data.numOutputs = 1;
            data.inputs = inputs;
            data.outputs = &output;
            data.inputParameterChanges = &in;
            data.outputParameterChanges = &out;
            processor.process (data);
            reported.push_back (out.lastValueOf (vstParameterIdFor ("tovel")));

            // In real time, so that the processor's 33 ms timer keeps up with the audio.
            std::this_thread::sleep_until (start + std::chrono::microseconds ((int64) ((b + 1) * blockSize * 1.0e6 / sampleRate)));
        } });

    audioThread.join();
    return reported;
}

class Vst3WriteMode : public Vst3ModuleInstance
{
protected:
    void SetUp() override
    {
        Vst3ModuleInstance::SetUp();

        if (HasFatalFailure())
            return;

        ASSERT_EQ (controller->setComponentHandler (&handler), kResultOk);
        audio = queryFrom<Vst::IAudioProcessor> (component.get());
        ASSERT_NE (audio.get(), nullptr);

        Vst::SpeakerArrangement stereo[] { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo };
        ASSERT_EQ (audio->setBusArrangements (stereo, 2, stereo, 1), kResultTrue);

        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
        ASSERT_EQ (audio->setupProcessing (setup), kResultOk);

        for (int32 bus = 0; bus < 2; ++bus)
            ASSERT_EQ (component->activateBus (Vst::kAudio, Vst::kInput, bus, true), kResultTrue);

        ASSERT_EQ (component->activateBus (Vst::kAudio, Vst::kOutput, 0, true), kResultTrue);
        ASSERT_EQ (component->setActive (true), kResultOk);
        audio->setProcessing (true);
        active = true;
    }

    void TearDown() override
    {
        if (active)
        {
            audio->setProcessing (false);
            component->setActive (false);
        }

        audio.reset();
        Vst3ModuleInstance::TearDown();
    }

    RecordingComponentHandler handler;
    Owned<Vst::IAudioProcessor> audio;
    bool active = false;
};
} // namespace

TEST_F (Vst3WriteMode, WithoutAnEditorTheRideGoesOutAsOutputParameterChangesAndNothingCallsTheHost)
{
    const auto reported = rideInWrite (*audio.get(), (int) (3.0 * sampleRate / blockSize));

    // Nothing of the write-back reached the component handler: the host lent no run loop,
    // so no thread it knows runs the plug-in's messages.
    for (const auto& call : handler.snapshot())
        ADD_FAILURE() << call.what << " on parameter " << call.id << " called from a thread the host does not know";

    // The quiet tone is ridden up to Range Up (+9 dB): the reported values climb from
    // 0 dB and never pass it.
    std::vector<double> values;

    for (const auto v : reported)
        if (v >= 0.0)
            values.push_back (v * 48.0 - 24.0);

    ASSERT_GE (values.size(), 10u) << "the ride was not reported to the host";
    EXPECT_LT (values.front(), 3.0);
    EXPECT_NEAR (values.back(), 9.0, 0.05);

    for (size_t i = 0; i < values.size(); ++i)
    {
        EXPECT_LE (values[i], 9.0 + 1.0e-6) << i;
        EXPECT_NEAR (values[i] * 10.0, std::round (values[i] * 10.0), 1.0e-3) << "not on the 0.1 dB grid: " << values[i];

        if (i > 0)
        {
            EXPECT_GE (values[i], values[i - 1] - 1.0e-6) << "a steady tone only rises: " << i;
        }
    }
}
