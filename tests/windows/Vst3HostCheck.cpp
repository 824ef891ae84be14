// A minimal VST3 host for Windows: loads Tovel.vst3, checks what a host sees of the module
// (factory, class infos, buses, parameters), runs audio through one instance and moves its
// state to a second one. Every mismatch is printed; any mismatch makes the exit code 1.
// With --editor it instead opens the plug-in's editor in a window of its own, titled
// "Tovel VST3 editor", and runs until that window is closed (or for two minutes at most).
// Usage: TovelVst3HostCheck [--editor] <path to Tovel.vst3>

#define INIT_CLASS_IID
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/vstspeaker.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace Steinberg;

namespace
{
//==============================================================================
int failures = 0;

// Only counts and prints, so a run goes on after a mismatch and can report several. The closing
// line and exit code in main come from this counter.
void fail (const std::string& what)
{
    ++failures;
    std::printf ("FAIL: %s\n", what.c_str());
}

// The condition is evaluated before the call, so plug-in calls written inside an expect, such as
// setActive (true), run whatever their result.
void expect (bool condition, const std::string& what)
{
    if (! condition)
        fail (what);
}

template <typename Value>
std::string quoted (const Value& value)
{
    return "\"" + std::string (value) + "\"";
}

// The quotes in the message make an empty text visible, as in: got "", expected "0.2.0".
void expectText (const std::string& actual, const std::string& expected, const std::string& what)
{
    if (actual != expected)
        fail (what + ": got " + quoted (actual) + ", expected " + quoted (expected));
}

// long long holds the int32 counts as well as the unsigned 32-bit parameter IDs, so neither kind
// wraps before the comparison.
void expectNumber (long long actual, long long expected, const std::string& what)
{
    if (actual != expected)
        fail (what + ": got " + std::to_string (actual) + ", expected " + std::to_string (expected));
}

/** The module's UTF-16 texts hold plain ASCII; anything else is shown as '?', so that it
    cannot compare equal to an expected ASCII text by accident. */
std::string narrow (const char16* text, size_t capacity)
{
    std::string result;

    // Stops at the terminator or at capacity, whichever comes first. capacity counts UTF-16 units,
    // not bytes, so a field filled to its end is not read past.
    for (size_t i = 0; i < capacity && text[i] != 0; ++i)
        result += text[i] < 128 ? (char) text[i] : '?';

    return result;
}

std::string narrow (const char8* text, size_t capacity)
{
    // strnlen returns capacity when the field holds no terminator, so a completely filled field is
    // still read within its bounds.
    return std::string (text, strnlen (text, capacity));
}

std::string hex (const char8* bytes, size_t size)
{
    std::string result;
    // Room for two digits and the terminator that snprintf writes after each byte.
    char digits[3];

    for (size_t i = 0; i < size; ++i)
    {
        // The step through unsigned char prevents sign extension: where char is signed, byte 0xEF
        // would otherwise be formatted as FFFFFFEF and cut to "FF" by the three-character buffer.
        std::snprintf (digits, sizeof (digits), "%02X", (unsigned) (unsigned char) bytes[i]);
        result += digits;
    }

    return result;
}

/** The class ID layout of a plug-in that replaces no VST2 plug-in: a fixed 8-byte prefix
    per class, then the manufacturer and plug-in codes in ASCII. */
std::string expectedClassId (const char* prefixHex)
{
    // 16 prefix digits plus two codes of 8 digits give 32, the text of a 16-byte TUID. "Tvl1", for
    // example, becomes 54766C31.
    return std::string (prefixHex) + hex ("Qnmr", 4) + hex ("Tvl1", 4);
}

/** The VST3 parameter ID the wrapper derives from a parameter's string ID. */
Vst::ParamID parameterIdFor (const char* stringId)
{
    // Unsigned, so that long IDs wrap modulo 2^32 in a defined way. For "up" the steps are 0 * 31
    // + 117 = 117, then 117 * 31 + 112 = 3739.
    std::uint32_t hash = 0;

    for (const char* c = stringId; *c != 0; ++c)
        hash = hash * 31u + (std::uint32_t) (unsigned char) *c;

    // Clearing the top bit keeps the ID within 0 to 0x7fffffff, so it is also positive when
    // handled as a signed 32-bit number.
    return hash & 0x7fffffffu;
}

//==============================================================================
/** Reference counting for the host-side objects below, which live on the stack. */
#define TOVEL_STACK_FUNKNOWN                       \
 uint32 PLUGIN_API addRef() override { return 1; } \
 uint32 PLUGIN_API release() override { return 1; }

// Carries a component's state in memory: getState writes into an empty stream, and setState reads
// from one built on saved bytes. Reading and writing share a single cursor that starts at 0.
class MemoryStream final : public IBStream
{
public:
    MemoryStream() = default;
    // The bytes are taken by value, so a caller that passes a named vector keeps its own copy for
    // later comparison.
    explicit MemoryStream (std::vector<char> initialData) : data (std::move (initialData)) {}

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        // QUERY_INTERFACE returns from the method when the ID matches, so the lines after the two
        // macros are reached only for an interface this object does not have.
        QUERY_INTERFACE (iid, object, FUnknown::iid, IBStream)
        QUERY_INTERFACE (iid, object, IBStream::iid, IBStream)
        *object = nullptr;
        return kNoInterface;
    }

    // The constant count means a release() from the plug-in can never delete the object. In
    // return, the object must outlive whatever use the plug-in makes of it.
    TOVEL_STACK_FUNKNOWN

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // With 10 bytes stored and the cursor at 8, a request for 4 gets the 2 that are left.
        // After a seek past the end available is negative, and the clamp turns that into 0, as it
        // does for a negative request.
        const auto available = (int64) data.size() - position;
        const auto count = (int32) std::max<int64> (0, std::min<int64> (numBytes, available));

        if (count > 0)
            std::memcpy (buffer, data.data() + position, (size_t) count);

        position += count;

        // A short or empty read still returns kResultOk, so the end of the data shows only in this
        // count.
        if (numBytesRead != nullptr)
            *numBytesRead = count;

        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;

        // Grows the data only when the write reaches past its end: with 10 bytes and the cursor at
        // 8, writing 4 overwrites two and makes the size 12. A gap left by an earlier seek is
        // filled with zeros by resize.
        if ((size_t) (position + numBytes) > data.size())
            data.resize ((size_t) (position + numBytes));

        std::memcpy (data.data() + position, buffer, (size_t) numBytes);
        position += numBytes;

        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;

        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        // A mode other than "set" or "current" counts from the end of the data.
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position
                                                                      : (int64) data.size();

        // Refusing a negative target keeps position at 0 or above, which read and write rely on
        // when they add it to the data pointer. The cursor stays where it was.
        if (base + pos < 0)
            return kInvalidArgument;

        position = base + pos;

        if (result != nullptr)
            *result = position;

        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos != nullptr)
            *pos = position;

        return kResultOk;
    }

    // Public so that Instance::saveState can hand the collected bytes on without reading the
    // stream back.
    std::vector<char> data;

private:
    int64 position = 0;
};

/** One parameter's changes within a block. */
class ValueQueue final : public Vst::IParamValueQueue
{
public:
    // Holds exactly one point. The value is normalised to 0..1 as VST3 requires, so callers
    // convert decibels first, and the offset counts samples from the start of the block.
    ValueQueue (Vst::ParamID idToUse, int32 offset, Vst::ParamValue valueToUse)
        : id (idToUse), sampleOffset (offset), value (valueToUse) {}

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        QUERY_INTERFACE (iid, object, FUnknown::iid, Vst::IParamValueQueue)
        QUERY_INTERFACE (iid, object, Vst::IParamValueQueue::iid, Vst::IParamValueQueue)
        *object = nullptr;
        return kNoInterface;
    }

    TOVEL_STACK_FUNKNOWN

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }

    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& valueOut) override
    {
        // Only index 0 exists; for other indices the two output arguments stay untouched.
        if (index != 0)
            return kResultFalse;

        offset = sampleOffset;
        valueOut = value;
        return kResultTrue;
    }

    // The queue is input for the plug-in, so adding points to it is refused.
    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

private:
    Vst::ParamID id;
    int32 sampleOffset;
    Vst::ParamValue value;
};

// The host side fills queues before a process call and the plug-in reads them during it.
// getParameterData hands out pointers into the vector, so it must not grow while the plug-in is
// using them.
class ParameterChanges final : public Vst::IParameterChanges
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        QUERY_INTERFACE (iid, object, FUnknown::iid, Vst::IParameterChanges)
        QUERY_INTERFACE (iid, object, Vst::IParameterChanges::iid, Vst::IParameterChanges)
        *object = nullptr;
        return kNoInterface;
    }

    TOVEL_STACK_FUNKNOWN

    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < (int32) queues.size() ? &queues[(size_t) index] : nullptr;
    }

    // A null pointer tells the plug-in that no queue was added; these changes travel from host to
    // plug-in only.
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    std::vector<ValueQueue> queues;
};

//==============================================================================
template <typename Interface>
struct Ptr
{
    Ptr() = default;
    // Copying is ruled out because two holders of one reference would both release it.
    Ptr (const Ptr&) = delete;
    Ptr& operator= (const Ptr&) = delete;
    ~Ptr() { reset(); }

    // Clears the pointer after the release, so a second reset, such as the destructor's after
    // Instance::finish, does nothing.
    void reset()
    {
        if (object != nullptr)
            object->release();

        object = nullptr;
    }

    template <typename Other>
    bool queryFrom (Other* source)
    {
        // Drops a reference held from before, so that a failed query leaves the Ptr empty and not
        // pointing at the old object.
        reset();
        void* result = nullptr;

        if (source == nullptr || source->queryInterface (Interface::iid, &result) != kResultOk)
            return false;

        // A successful queryInterface has already added a reference, which this Ptr now owns. The
        // cast from void* is valid because the result was requested under this interface's own ID.
        object = static_cast<Interface*> (result);
        return object != nullptr;
    }

    Interface* operator->() const { return object; }
    explicit operator bool() const { return object != nullptr; }

    // Public so that the reference returned by createInstance can be put in directly. Such an
    // assignment neither adds nor releases a reference, so it belongs on an empty Ptr only.
    Interface* object = nullptr;
};

constexpr double sampleRate = 48000.0;
// Announced to the plug-in in prepare and used as the buffer size in run, so block sizes given to
// run must lie between 1 and this value.
constexpr int maximumBlockSize = 512;
constexpr int lookaheadSamples = 1200; // 25 ms at 48 kHz

// The order matters: checkController compares entry i with the controller's parameter at index i.
const char* const parameterStringIds[] = { "target", "up", "down", "speed", "floor", "quiet",
                                           "beat", "output", "tovel", "mode", "deess" };

/** The "tovel" gain parameter spans -24..+24 dB. */
double tovelNormalised (double gainDb)
{
    // -24 dB gives 0, 0 dB gives 0.5, +24 dB gives 1, and the -6 dB used below gives 18 / 48 =
    // 0.375.
    return (gainDb + 24.0) / 48.0;
}

/** A quiet, never-silent two-tone signal per channel. */
float vocalSample (int channel, int64 index)
{
    // The index counts from the start of the whole signal, not of a block. Blocks therefore join
    // without a step, and checkDelayedOutput can recompute any input sample later.
    const auto t = (double) index / sampleRate;
    // The first tone is 220 Hz on channel 0 and 330 Hz on channel 1, so swapped channels show up
    // as a mismatch. The sum stays within 0.08 of zero.
    return (float) (0.05 * std::sin (2.0 * 3.141592653589793 * (220.0 + 110.0 * channel) * t)
                    + 0.02 * std::cos (2.0 * 3.141592653589793 * 1375.0 * t) + 0.01);
}

/** A loud beat on the sidechain, which must never reach the output. */
float beatSample (int channel, int64 index)
{
    // The sign flips every 120 samples, and the two channels have opposite signs. At 0.5 against a
    // vocal of at most 0.08, even a small leak stands out.
    return (index / 120 + channel) % 2 == 0 ? 0.5f : -0.5f;
}

//==============================================================================
class Instance
{
public:
    // Creates the component, initialises it, then asks the same object for its processor
    // interface. It stops with false at the first step that fails; whatever was obtained by then
    // is cleaned up by finish through the destructor.
    bool create (IPluginFactory* factory, const TUID componentId)
    {
        void* object = nullptr;

        if (factory->createInstance (componentId, Vst::IComponent::iid, &object) != kResultOk || object == nullptr)
            return false;

        component.object = static_cast<Vst::IComponent*> (object);

        if (component->initialize (nullptr) != kResultOk)
            return false;

        return processor.queryFrom (component.object);
    }

    // The order follows the VST3 life cycle: bus layout and processing setup while the component
    // is inactive, then the buses, then setActive, and setProcessing last. Mismatches are counted
    // through expect and do not change the return value.
    bool prepare()
    {
        Vst::SpeakerArrangement inputs[] = { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo };
        Vst::SpeakerArrangement outputs[] = { Vst::SpeakerArr::kStereo };
        expect (processor->setBusArrangements (inputs, 2, outputs, 1) == kResultTrue,
                "setBusArrangements accepts stereo vocal, stereo beat and stereo output");

        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maximumBlockSize, sampleRate };
        expect (processor->setupProcessing (setup) == kResultTrue, "setupProcessing at 48 kHz, 32-bit");

        for (int32 bus = 0; bus < 2; ++bus)
            expect (component->activateBus (Vst::kAudio, Vst::kInput, bus, true) == kResultTrue, "activate input bus");

        expect (component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) == kResultTrue, "activate output bus");
        expect (component->setActive (true) == kResultOk, "setActive (true)");
        // Asked for only after setupProcessing has passed on the sample rate, since a 25 ms
        // lookahead is 0.025 * 48000 = 1200 samples at this rate and another number at others.
        expectNumber (processor->getLatencySamples(), lookaheadSamples, "latency at 48 kHz");
        expect (processor->setProcessing (true) == kResultTrue, "setProcessing (true)");
        return true;
    }

    /** Runs numSamples through the instance in the given block sizes, in turn. The
        parameter changes, if any, go with the first block. Returns the output, per channel. */
    std::vector<std::vector<float>> run (int64 numSamples, const std::vector<int>& blockSizes,
                                         ParameterChanges* changes)
    {
        std::vector<std::vector<float>> result (2);
        std::vector<float> vocal[2], beat[2], out[2];

        for (int c = 0; c < 2; ++c)
        {
            // Sized once for the largest block, so smaller blocks reuse the same memory and fill
            // only its beginning.
            vocal[c].resize (maximumBlockSize);
            beat[c].resize (maximumBlockSize);
            out[c].resize (maximumBlockSize);
        }

        size_t blockIndex = 0;

        for (int64 done = 0; done < numSamples;)
        {
            // Cycles through the sizes and cuts the last block to what remains. The first run's
            // sizes add up to 1539, so three cycles cover 4617 of its 4877 samples and the next
            // block shrinks from 512 to 260. The list must not be empty, because its size is the
            // divisor.
            const auto size = (int32) std::min<int64> (blockSizes[blockIndex++ % blockSizes.size()], numSamples - done);
            float* vocalPointers[2];
            float* beatPointers[2];
            float* outPointers[2];

            for (int c = 0; c < 2; ++c)
            {
                for (int32 i = 0; i < size; ++i)
                {
                    // position carries on across run calls, so a second run continues the signal
                    // where the first one ended.
                    vocal[c][(size_t) i] = vocalSample (c, position + i);
                    beat[c][(size_t) i] = beatSample (c, position + i);
                    out[c][(size_t) i] = 12345.0f; // anything left unwritten shows up as a mismatch
                }

                vocalPointers[c] = vocal[c].data();
                beatPointers[c] = beat[c].data();
                outPointers[c] = out[c].data();
            }

            // Zero initialisation also clears the silence flags, so no channel is announced as
            // silent.
            Vst::AudioBusBuffers inputs[2] {};
            inputs[0].numChannels = 2;
            inputs[0].channelBuffers32 = vocalPointers;
            inputs[1].numChannels = 2;
            inputs[1].channelBuffers32 = beatPointers;
            Vst::AudioBusBuffers outputs[1] {};
            outputs[0].numChannels = 2;
            outputs[0].channelBuffers32 = outPointers;

            // Fields not set below, such as the event lists and the process context, stay null.
            Vst::ProcessData data {};
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = size;
            data.numInputs = 2;
            data.numOutputs = 1;
            data.inputs = inputs;
            data.outputs = outputs;
            // Sent once only, with the block that starts this run; later blocks pass null, so the
            // plug-in has to hold the values itself.
            data.inputParameterChanges = done == 0 ? changes : nullptr;

            if (processor->process (data) != kResultTrue)
            {
                fail ("process returned an error");
                // Hands back the samples gathered so far. checkDelayedOutput also stops at the end
                // of the output, so a shortened result is not read past.
                return result;
            }

            // Takes only the samples of this block; the rest of the buffer may still hold an
            // earlier, longer one.
            for (int c = 0; c < 2; ++c)
                result[(size_t) c].insert (result[(size_t) c].end(), out[c].begin(), out[c].begin() + size);

            done += size;
            position += size;
        }

        return result;
    }

    std::vector<char> saveState()
    {
        MemoryStream stream;
        // Each call starts with an empty stream, so two saved states can be compared byte for
        // byte.
        expect (component->getState (&stream) == kResultOk, "getState");
        return stream.data;
    }

    // Undoes the set-up in reverse: processing off, inactive, terminate, and only then the
    // references. Afterwards both pointers are empty, so calling it again has no effect.
    void finish()
    {
        if (processor)
        {
            processor->setProcessing (false);
            component->setActive (false);
        }

        if (component)
            component->terminate();

        processor.reset();
        component.reset();
    }

    // The destructor body runs before the members are destroyed, so terminate comes before the
    // last release of the component.
    ~Instance() { finish(); }

    Ptr<Vst::IComponent> component;
    Ptr<Vst::IAudioProcessor> processor;
    int64 position = 0; // of the test signal, in samples since the first block
};

//==============================================================================
void checkFactory (IPluginFactory* factory, TUID componentId, TUID controllerId)
{
    // Zeroed first, so a field the factory leaves alone reads as empty text or 0.
    PFactoryInfo info {};
    expect (factory->getFactoryInfo (&info) == kResultOk, "getFactoryInfo");
    expectText (narrow (info.vendor, sizeof (info.vendor)), "Quenmoor", "factory vendor");
    expectText (narrow (info.url, sizeof (info.url)), "", "factory URL");
    expectText (narrow (info.email, sizeof (info.email)), "", "factory e-mail");
    expectNumber (info.flags, PFactoryInfo::kUnicode, "factory flags");
    // Checks the SDK constant itself against a literal, because the comparison above would move
    // along with a changed header.
    expectNumber (PFactoryInfo::kUnicode, 16, "the Unicode flag's value");

    const auto classCount = factory->countClasses();
    expectNumber (classCount, 2, "class count");

    Ptr<IPluginFactory2> factory2;
    Ptr<IPluginFactory3> factory3;
    expect (factory2.queryFrom (factory), "the factory offers IPluginFactory2");
    expect (factory3.queryFrom (factory), "the factory offers IPluginFactory3");

    // Ties the expected category and ID prefix to the caller's array that receives the class ID
    // found at that index.
    struct ExpectedClass
    {
        const char* category;
        const char* idPrefix;
        char8* idOut;
    };

    const ExpectedClass classes[] = { { "Audio Module Class", "01EFCDAB8291EBFA", componentId },
                                      { "Component Controller Class", "01EFCDAB3412CDAB", controllerId } };

    // The smaller of the two counts keeps the index inside both the module's class list and the
    // two-row table, even when the class count was wrong.
    for (int32 i = 0; i < std::min<int32> (classCount, 2); ++i)
    {
        const auto& expected = classes[i];
        const auto where = "class " + std::to_string (i) + " ";

        PClassInfo basic {};
        expect (factory->getClassInfo (i, &basic) == kResultOk, where + "getClassInfo");
        expectText (narrow (basic.category, sizeof (basic.category)), expected.category, where + "category");
        expectText (narrow (basic.name, sizeof (basic.name)), "Tovel", where + "name");
        expectNumber (basic.cardinality, PClassInfo::kManyInstances, where + "cardinality");
        expectText (hex (basic.cid, sizeof (TUID)), expectedClassId (expected.idPrefix), where + "class ID");
        // The caller gets the ID that the module reports, not the expected one, so later
        // createInstance calls still ask for a class the module lists if the comparison above
        // failed.
        std::memcpy (expected.idOut, basic.cid, sizeof (TUID));

        if (factory2)
        {
            PClassInfo2 info {};
            expect (factory2->getClassInfo2 (i, &info) == kResultOk, where + "getClassInfo2");
            expectText (narrow (info.category, sizeof (info.category)), expected.category, where + "category (2)");
            expectText (narrow (info.name, sizeof (info.name)), "Tovel", where + "name (2)");
            expectNumber (info.cardinality, PClassInfo::kManyInstances, where + "cardinality (2)");
            expectNumber (info.classFlags, 0, where + "class flags");
            expectText (narrow (info.subCategories, sizeof (info.subCategories)), "Fx|Dynamics", where + "subcategories");
            expectText (narrow (info.vendor, sizeof (info.vendor)), "Quenmoor", where + "vendor");
            expectText (narrow (info.version, sizeof (info.version)), "0.2.0", where + "version");
            // kVstVersionString comes from the SDK headers this program was built with, so the
            // module has to be built against the same SDK version to match.
            expectText (narrow (info.sdkVersion, sizeof (info.sdkVersion)), kVstVersionString, where + "SDK version");
            expectText (hex (info.cid, sizeof (TUID)), expectedClassId (expected.idPrefix), where + "class ID (2)");
        }

        if (factory3)
        {
            PClassInfoW info {};
            expect (factory3->getClassInfoUnicode (i, &info) == kResultOk, where + "getClassInfoUnicode");
            expectText (narrow (info.category, sizeof (info.category)), expected.category, where + "category (W)");
            // Name, vendor and versions are UTF-16 here, so their capacities are the SDK's
            // character counts; sizeof would give bytes, twice as many. Category and subcategories
            // remain 8-bit texts, where sizeof is right.
            expectText (narrow (info.name, PClassInfo::kNameSize), "Tovel", where + "name (W)");
            expectNumber (info.cardinality, PClassInfo::kManyInstances, where + "cardinality (W)");
            expectNumber (info.classFlags, 0, where + "class flags (W)");
            expectText (narrow (info.subCategories, sizeof (info.subCategories)), "Fx|Dynamics", where + "subcategories (W)");
            expectText (narrow (info.vendor, PClassInfoW::kVendorSize), "Quenmoor", where + "vendor (W)");
            expectText (narrow (info.version, PClassInfoW::kVersionSize), "0.2.0", where + "version (W)");
            expectText (narrow (info.sdkVersion, PClassInfoW::kVersionSize), kVstVersionString, where + "SDK version (W)");
            expectText (hex (info.cid, sizeof (TUID)), expectedClassId (expected.idPrefix), where + "class ID (W)");
        }
    }

    // No index past countClasses() is asked for: the framework's factory reads its class
    // list without a range check there, so the answer would be whatever lies behind the
    // list on the heap.

    TUID unknownId {};
    void* object = nullptr;
    // Both signs of refusal are required: an error code and a pointer that is still null.
    expect (factory->createInstance (unknownId, Vst::IComponent::iid, &object) != kResultOk && object == nullptr,
            "an unknown class ID yields no instance");
}

// main passes a component that has been initialised but not prepared, so these are the buses it
// offers by default, before a host asks for an arrangement.
void checkBuses (Vst::IComponent* component, Vst::IAudioProcessor* processor)
{
    expectNumber (component->getBusCount (Vst::kAudio, Vst::kInput), 2, "audio input buses");
    expectNumber (component->getBusCount (Vst::kAudio, Vst::kOutput), 1, "audio output buses");
    expectNumber (component->getBusCount (Vst::kEvent, Vst::kInput), 0, "event input buses");
    expectNumber (component->getBusCount (Vst::kEvent, Vst::kOutput), 0, "event output buses");

    struct ExpectedBus
    {
        Vst::BusDirection direction;
        int32 index;
        const char* name;
        Vst::BusType type;
    };

    const ExpectedBus buses[] = { { Vst::kInput, 0, "Vocal", Vst::kMain },
                                  { Vst::kInput, 1, "Beat", Vst::kAux },
                                  { Vst::kOutput, 0, "Output", Vst::kMain } };

    for (const auto& expected : buses)
    {
        Vst::BusInfo info {};
        const auto where = std::string ("bus ") + expected.name + " ";

        if (component->getBusInfo (Vst::kAudio, expected.direction, expected.index, info) != kResultOk)
        {
            fail (where + "getBusInfo");
            // Skips the field checks, which would only add follow-on mismatches from an empty
            // BusInfo.
            continue;
        }

        // 128 is the length of a VST3 String128 in UTF-16 units.
        expectText (narrow (info.name, 128), expected.name, where + "name");
        expectNumber (info.busType, expected.type, where + "type");
        expectNumber (info.channelCount, 2, where + "channels");
        // Tests the single bit, so other flags on the bus do not matter.
        expect ((info.flags & Vst::BusInfo::kDefaultActive) != 0, where + "is active by default");
    }

    expect (processor->canProcessSampleSize (Vst::kSample32) == kResultTrue, "32-bit processing is offered");
    // Compared with "not true" so that a plain refusal and an error code both count as not
    // offered.
    expect (processor->canProcessSampleSize (Vst::kSample64) != kResultTrue, "64-bit processing is not offered");
    expectNumber (processor->getTailSamples(), Vst::kNoTail, "tail");
}

void checkController (IPluginFactory* factory, const TUID controllerId, Vst::IComponent* component)
{
    void* object = nullptr;

    if (factory->createInstance (controllerId, Vst::IEditController::iid, &object) != kResultOk || object == nullptr)
    {
        fail ("creating the edit controller");
        return;
    }

    Ptr<Vst::IEditController> controller;
    // Takes over the reference that createInstance returned, so the Ptr releases it when the
    // function ends.
    controller.object = static_cast<Vst::IEditController*> (object);
    expect (controller->initialize (nullptr) == kResultOk, "controller initialize");

    Ptr<Vst::IConnectionPoint> componentPoint, controllerPoint;

    // The second query runs only if the first succeeded. The link is then made in both directions,
    // since each connect call tells just one side about its peer.
    if (componentPoint.queryFrom (component) && controllerPoint.queryFrom (controller.object))
    {
        componentPoint->connect (controllerPoint.object);
        controllerPoint->connect (componentPoint.object);
    }
    else
    {
        fail ("component and controller offer IConnectionPoint");
    }

    const auto count = controller->getParameterCount();
    // The 11 parameters in parameterStringIds plus "Bypass" and "Program", which are expected at
    // indices 11 and 12.
    expectNumber (count, 13, "parameter count");

    for (int32 i = 0; i < std::min<int32> (count, 13); ++i)
    {
        Vst::ParameterInfo info {};

        if (controller->getParameterInfo (i, info) != kResultOk)
        {
            fail ("getParameterInfo " + std::to_string (i));
            continue;
        }

        // Indices 0 to 10 are matched by ID; the last two have no entry in the table, so only
        // their titles are compared.
        if (i < 11)
        {
            expectNumber (info.id, parameterIdFor (parameterStringIds[i]),
                          std::string ("VST3 ID of parameter ") + parameterStringIds[i]);
        }
        else
        {
            expectText (narrow (info.title, 128), i == 11 ? "Bypass" : "Program", "parameter " + std::to_string (i));
        }
    }

    // Unlinked before the controller is terminated, so that neither side keeps a peer that is
    // about to go away.
    if (componentPoint && controllerPoint)
    {
        controllerPoint->disconnect (componentPoint.object);
        componentPoint->disconnect (controllerPoint.object);
    }

    controller->terminate();
}

/** Compares each output sample with the input from lookaheadSamples earlier, scaled by
    gain, over [from, to) of the run that began at signal position start. */
void checkDelayedOutput (const std::vector<std::vector<float>>& output, int64 start, int64 from, int64 to,
                         double gain, double tolerance, const std::string& what)
{
    double worst = 0.0;
    int64 worstIndex = -1;

    for (int c = 0; c < 2; ++c)
    {
        for (int64 i = from; i < to && i < (int64) output[(size_t) c].size(); ++i)
        {
            // For a run starting at position 4877, output sample 19200 is compared with input
            // sample 4877 + 19200 - 1200 = 22877. With start 0, the first 1200 samples have a
            // negative source, and silence is expected there.
            const auto source = start + i - lookaheadSamples;
            // vocalSample returns the same float that was fed in, so with a gain of 1 the expected
            // value is exact and a tolerance of 0 can be met.
            const auto expected = source < 0 ? 0.0 : gain * vocalSample (c, source);
            const auto error = std::abs ((double) output[(size_t) c][(size_t) i] - expected);

            if (! (error <= worst)) // also catches NaN
            {
                // NaN is replaced by a huge number because a NaN in worst would make the final
                // comparison with the tolerance false and hide the error.
                worst = std::isnan (error) ? 1.0e9 : error;
                worstIndex = i;
            }
        }
    }

    if (worst > tolerance)
        fail (what + ": output differs from the delayed input by " + std::to_string (worst) + " at sample "
              + std::to_string (worstIndex));
}

void checkAudioAndState (IPluginFactory* factory, const TUID componentId)
{
    Instance first;

    if (! first.create (factory, componentId) || ! first.prepare())
    {
        fail ("creating and preparing the audio component");
        return;
    }

    // Read mode with the ride gain at 0 dB: the output must be the vocal delayed by the
    // lookahead, bit for bit (a gain of exactly 1), whatever the block sizes.
    ParameterChanges toReadAtZero;
    toReadAtZero.queues.emplace_back (parameterIdFor ("mode"), 0, 1.0);
    toReadAtZero.queues.emplace_back (parameterIdFor ("tovel"), 0, tovelNormalised (0.0));
    // Mixes the maximum size, a single sample and odd lengths, so block borders fall at irregular
    // places in the signal.
    const std::vector<int> blockSizes { 512, 100, 1, 333, 64, 17, 512 };
    // 4877 samples, about four times the lookahead; the extra 77 keep the length from being a
    // multiple of it.
    const int64 firstRunLength = 4 * lookaheadSamples + 77;
    const auto atZero = first.run (firstRunLength, blockSizes, &toReadAtZero);
    checkDelayedOutput (atZero, 0, 0, firstRunLength, 1.0, 0.0, "Read mode at 0 dB");

    // A ride gain of -6 dB read from automation takes the output there within a few time
    // constants; this proves that the parameter changes really reached the engine.
    ParameterChanges toMinusSix;
    toMinusSix.queues.emplace_back (parameterIdFor ("tovel"), 0, tovelNormalised (-6.0));
    // Must be read before the next run, which advances position; after a complete first run it is
    // 4877.
    const auto start = first.position;
    const int64 secondRunLength = 24000;
    const auto atMinusSix = first.run (secondRunLength, { 256 }, &toMinusSix);
    // Only the last 4800 samples are compared, which gives the gain 19200 samples, or 400 ms, to
    // settle. The target factor is about 0.501, and the small tolerance leaves room for the rest
    // of the approach.
    checkDelayedOutput (atMinusSix, start, secondRunLength - 4800, secondRunLength, std::pow (10.0, -6.0 / 20.0),
                        1.0e-4, "Read mode at -6 dB");

    // The state moves to a fresh instance and comes back unchanged.
    const auto saved = first.saveState();
    expect (saved.size() > 8, "the state holds data");
    // Built from iterators, so zero bytes inside the state do not end the text before the search
    // below.
    const std::string savedText (saved.begin(), saved.end());
    expect (savedText.find ("TOVEL") != std::string::npos, "the state holds the TOVEL block");

    Instance second;

    if (! second.create (factory, componentId))
    {
        fail ("creating a second audio component");
        return;
    }

    // Gives the restore check its meaning: if both states were equal from the start, a setState
    // that did nothing would pass as well.
    expect (second.saveState() != saved, "a fresh instance's state differs from the changed one");

    MemoryStream restoreStream (saved);
    expect (second.component->setState (&restoreStream) == kResultOk, "setState");
    expect (second.saveState() == saved, "the restored state reads back identically");

    // The restored instance rides like the first: Read mode at -6 dB from the start.
    second.prepare();
    // This instance starts at signal position 0 and receives no parameter changes, so the -6 dB
    // can only come from the restored state.
    const auto restored = second.run (secondRunLength, { 480 }, nullptr);
    checkDelayedOutput (restored, 0, secondRunLength - 4800, secondRunLength, std::pow (10.0, -6.0 / 20.0), 1.0e-4,
                        "restored instance");

    // Garbage is not taken for a state: the instance keeps its settings.
    MemoryStream garbage (std::vector<char> (64, 'x'));
    // The return value is left unchecked; what counts is that the settings read back unchanged.
    second.component->setState (&garbage);
    expect (second.saveState() == saved, "a garbage state leaves the settings as they were");
}

//==============================================================================
constexpr const wchar_t* editorWindowTitle = L"Tovel VST3 editor";
constexpr UINT_PTR editorTimeLimitTimer = 1;
constexpr UINT editorTimeLimitMs = 120000;

// The time limit and the close button take the same way out: DestroyWindow sends WM_DESTROY, which
// posts the quit message that ends the loop in showEditor.
LRESULT CALLBACK editorWindowProcedure (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case WM_TIMER:
            // Compares the timer ID, so only the time limit closes the window.
            if (wParam == editorTimeLimitTimer)
                DestroyWindow (window);
            return 0;
        case WM_CLOSE:
            DestroyWindow (window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage (0);
            return 0;
        default:
            return DefWindowProcW (window, message, wParam, lParam);
    }
}

/** A top-level window whose client area is the size of the editor. */
HWND createEditorWindow (const ViewRect& size)
{
    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = editorWindowProcedure;
    windowClass.hInstance = GetModuleHandleW (nullptr);
    windowClass.lpszClassName = L"TovelVst3HostCheckEditor";
    windowClass.hCursor = LoadCursor (nullptr, IDC_ARROW);
    RegisterClassW (&windowClass);

    // Has no sizing border or maximise box, because the window is made to fit the size the editor
    // reported.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT frame { 0, 0, size.getWidth(), size.getHeight() };
    // Turns the client size into the outer size. The left and top edges become negative, so the
    // width is right minus left, and the style must be the one given to CreateWindowExW for the
    // result to fit.
    AdjustWindowRect (&frame, style, FALSE);
    return CreateWindowExW (0, windowClass.lpszClassName, editorWindowTitle, style, 40, 40, frame.right - frame.left,
                            frame.bottom - frame.top, nullptr, nullptr, windowClass.hInstance, nullptr);
}

/** Opens the controller's editor in a window of its own and runs the window's messages
    until it is closed. Returns the process's exit code. */
int showEditor (IPluginFactory* factory, const TUID componentId, const TUID controllerId)
{
    // Declared first and so destroyed last, after the connection points and the controller that
    // work with it.
    Instance instance;
    void* object = nullptr;

    if (! instance.create (factory, componentId)
        || factory->createInstance (controllerId, Vst::IEditController::iid, &object) != kResultOk || object == nullptr)
    {
        std::printf ("FAIL: cannot create the audio component and the edit controller\n");
        return 1;
    }

    Ptr<Vst::IEditController> controller;
    controller.object = static_cast<Vst::IEditController*> (object);
    controller->initialize (nullptr);

    Ptr<Vst::IConnectionPoint> componentPoint, controllerPoint;

    if (componentPoint.queryFrom (instance.component.object) && controllerPoint.queryFrom (controller.object))
    {
        componentPoint->connect (controllerPoint.object);
        controllerPoint->connect (componentPoint.object);
    }

    // Stays 1 on each path that fails and becomes 0 only after the message loop has ended.
    int status = 1;

    // createView hands over a reference, which is given back by the explicit release once the view
    // is no longer used.
    if (auto* view = controller->createView (Vst::ViewType::kEditor))
    {
        ViewRect size;

        if (view->isPlatformTypeSupported (kPlatformTypeHWND) != kResultTrue || view->getSize (&size) != kResultOk)
        {
            std::printf ("FAIL: the editor offers no HWND view of a known size\n");
        }
        else if (auto* window = createEditorWindow (size))
        {
            ShowWindow (window, SW_SHOW);

            if (view->attached (window, kPlatformTypeHWND) == kResultOk)
            {
                std::printf ("editor open: %d x %d\n", size.getWidth(), size.getHeight());
                // Output to a pipe or file is buffered, and the loop below may run for two
                // minutes; without the flush the line could appear only at the end.
                std::fflush (stdout);
                // Without a callback the timer arrives as WM_TIMER in editorWindowProcedure. It is
                // started after the editor is attached, so set-up time does not count towards the
                // limit.
                SetTimer (window, editorTimeLimitTimer, editorTimeLimitMs, nullptr);
                MSG message;

                // GetMessageW returns 0 for the quit message and -1 for an error; "> 0" ends the
                // loop in both cases.
                while (GetMessageW (&message, nullptr, 0, 0) > 0)
                {
                    TranslateMessage (&message);
                    DispatchMessageW (&message);
                }

                view->removed();
                status = 0;
            }
            else
            {
                std::printf ("FAIL: the editor did not attach to its window\n");
                DestroyWindow (window);
            }
        }

        view->release();
    }
    else
    {
        std::printf ("FAIL: the controller created no editor\n");
    }

    if (componentPoint && controllerPoint)
    {
        controllerPoint->disconnect (componentPoint.object);
        componentPoint->disconnect (controllerPoint.object);
    }

    controller->terminate();
    return status;
}
} // namespace

//==============================================================================
int main (int argc, char** argv)
{
    const bool editorOnly = argc == 3 && std::strcmp (argv[1], "--editor") == 0;

    if (argc != 2 && ! editorOnly)
    {
        std::printf ("usage: %s [--editor] <Tovel.vst3>\n", argv[0]);
        // Exit code 2 marks wrong usage, apart from the 1 used for mismatches and failures to
        // load.
        return 2;
    }

    // The path is the last argument in both accepted forms.
    const char* const modulePath = argv[argc - 1];
    const auto module = LoadLibraryA (modulePath);

    if (module == nullptr)
    {
        std::printf ("FAIL: cannot load %s (error %lu)\n", modulePath, GetLastError());
        return 1;
    }

    using ModuleFunction = bool (*)();
    using FactoryFunction = IPluginFactory*(PLUGIN_API*) ();
    const auto initDll = reinterpret_cast<ModuleFunction> (reinterpret_cast<void*> (GetProcAddress (module, "InitDll")));
    const auto exitDll = reinterpret_cast<ModuleFunction> (reinterpret_cast<void*> (GetProcAddress (module, "ExitDll")));
    const auto getFactory = reinterpret_cast<FactoryFunction> (
        reinterpret_cast<void*> (GetProcAddress (module, "GetPluginFactory")));

    if (initDll == nullptr || exitDll == nullptr || getFactory == nullptr)
    {
        std::printf ("FAIL: the module lacks InitDll, ExitDll or GetPluginFactory\n");
        return 1;
    }

    // A VST3 module on Windows must be initialised before its factory is asked for.
    expect (initDll(), "InitDll");

    if (auto* factory = getFactory())
    {
        // Filled in by checkFactory, and needed by the calls below that create instances.
        TUID componentId {}, controllerId {};
        checkFactory (factory, componentId, controllerId);

        if (editorOnly)
        {
            // The editor is opened only if the checks so far, including the class IDs, found no
            // mismatch.
            const auto status = failures == 0 ? showEditor (factory, componentId, controllerId) : 1;
            // The order is fixed: the factory's code lives in the module, so its reference goes
            // first, then ExitDll, and the library is unloaded last.
            factory->release();
            exitDll();
            FreeLibrary (module);
            return status;
        }

        {
            // The inner scope ends this instance before the audio checks create their own and
            // before the factory is released.
            Instance instance;

            if (instance.create (factory, componentId))
            {
                checkBuses (instance.component.object, instance.processor.object);
                checkController (factory, controllerId, instance.component.object);
            }
            else
            {
                fail ("creating the audio component");
            }
        }

        checkAudioAndState (factory, componentId);
        factory->release();
    }
    else
    {
        fail ("GetPluginFactory returned no factory");
    }

    // Runs after the instances and the factory reference are gone, and before FreeLibrary unmaps
    // the function being called.
    expect (exitDll(), "ExitDll");
    FreeLibrary (module);

    // The success text has no placeholder, so printf ignores the extra argument there.
    std::printf (failures == 0 ? "Tovel.vst3: all checks passed\n" : "Tovel.vst3: %d mismatches\n", failures);
    return failures == 0 ? 0 : 1;
}
