/*
 * Loads the VST3 module and drives it through raw interface pointers, with Owned releasing the
 * references and MemoryStream carrying state in and out. Vst3Module opens the library, calls its
 * entry function and gets the factory; Vst3ModuleInstance builds on that with a component and a
 * controller. Teardown runs in the opposite order, because the objects' code lives in the library:
 * they must be released before the module is left and closed. The flags and null checks let
 * teardown cope with a setup that stopped halfway.
 */
#pragma once

// The built VST3 module opened with dlopen the way a host opens it, and a component and
// controller made through its factory and connected: the fixtures of the tests that talk
// to the module through the VST3 interfaces alone.

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <utility>
#include <vector>

namespace vst3module
{
using namespace Steinberg;

using ModuleEntryFunction = bool (*) (void*);
using ModuleExitFunction = bool (*)();
using GetPluginFactoryFunction = IPluginFactory* (*) ();

/** Releases an interface pointer that the module handed out. */
template <typename Interface>
struct Owned
{
    Owned() = default;
    // Takes over the reference the caller already holds, without adding one.
    explicit Owned (Interface* p) : object (p) {}
    // Not copyable: two owners would release the same reference twice.
    Owned (const Owned&) = delete;
    Owned& operator= (const Owned&) = delete;
    Owned (Owned&& other) noexcept : object (std::exchange (other.object, nullptr)) {}

    Owned& operator= (Owned&& other) noexcept
    {
        // Without this check, moving an object onto itself would release its pointer and end up
        // empty.
        if (this != &other)
        {
            reset();
            object = std::exchange (other.object, nullptr);
        }

        return *this;
    }

    ~Owned() { reset(); }

    void reset()
    {
        if (object != nullptr)
            object->release();

        // Cleared after the release, so a second reset or the destructor does nothing; the
        // fixtures' TearDown relies on that.
        object = nullptr;
    }

    Interface* operator->() const { return object; }
    Interface* get() const { return object; }

    Interface* object = nullptr;
};

template <typename Interface, typename Source>
Owned<Interface> queryFrom (Source* source)
{
    // A successful queryInterface adds a reference, which the returned Owned gives back. A null
    // source or an unsupported interface gives an empty Owned.
    void* result = nullptr;

    if (source == nullptr || source->queryInterface (Interface::iid, &result) != kResultOk)
        return {};

    return Owned<Interface> (static_cast<Interface*> (result));
}

inline std::string toUtf8 (const char16* text)
{
    std::string result;

    for (; *text != 0; ++text)
        result.push_back (*text < 0x80 ? (char) *text : '?');

    return result;
}

/** The VST3 parameter ID of a string parameter ID: h = h * 31 + character, wrapping at
    32 bits, then the top bit cleared. */
inline std::uint32_t vstParameterIdFor (const char* stringId)
{
    std::uint32_t h = 0;

    // "up" gives 117, then 117 * 31 + 112 = 3739. The cast keeps characters above 127 from
    // counting as negative.
    for (auto* c = stringId; *c != 0; ++c)
        h = h * 31u + (unsigned char) *c;

    return h & 0x7fffffffu;
}

// Takes a literal of exactly four characters plus its closing zero and puts the first in the top
// byte: "Comp" gives 0x436F6D70. The unsigned casts prevent sign extension into the higher bytes.
constexpr std::uint32_t fourCharacterCode (const char (&code)[5])
{
    return ((std::uint32_t) (unsigned char) code[0] << 24) | ((std::uint32_t) (unsigned char) code[1] << 16)
           | ((std::uint32_t) (unsigned char) code[2] << 8) | (std::uint32_t) (unsigned char) code[3];
}

/** A host's stream over bytes: read by setState, written by getState. */
class MemoryStream final : public IBStream
{
public:
    MemoryStream() = default;
    // Copies the bytes, so the caller's block needn't outlive the stream.
    MemoryStream (const void* bytes, size_t size) : data (static_cast<const char*> (bytes), static_cast<const char*> (bytes) + size) {}

    tresult PLUGIN_API queryInterface (const TUID targetIid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (targetIid, IBStream::iid) || FUnknownPrivate::iidEqual (targetIid, FUnknown::iid))
        {
            *object = this;
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    // Lives on the test's stack: reference counting has nothing to free.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // Clamped to what is left, with a negative request counted as 0. With 10 bytes and
        // position 8, a request for 4 copies 2. position never goes beyond data.size(), which
        // keeps the subtraction from wrapping.
        const auto count = (int32) std::min<size_t> ((size_t) std::max (numBytes, 0), data.size() - position);
        std::memcpy (buffer, data.data() + position, (size_t) count);
        position += (size_t) count;

        if (numBytesRead != nullptr)
            *numBytesRead = count;

        // A short read still succeeds; only a read that gets nothing, as at the end, returns
        // kResultFalse.
        return count > 0 ? kResultOk : kResultFalse;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        const auto* bytes = static_cast<const char*> (buffer);
        // Appends at the end and leaves position alone, so a stream just filled by getState is
        // still at its start.
        data.insert (data.end(), bytes, bytes + numBytes);

        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;

        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        // A mode that is neither set nor current counts from the end.
        const auto from = mode == kIBSeekSet ? 0 : (mode == kIBSeekCur ? (int64) position : (int64) data.size());

        // A target outside the data is refused and position stays put; the end itself is allowed.
        // With 10 bytes and position 4, moving by -2 gives 2, and moving by -5 is refused.
        if (from + pos < 0 || from + pos > (int64) data.size())
            return kResultFalse;

        position = (size_t) (from + pos);

        if (result != nullptr)
            *result = (int64) position;

        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos != nullptr)
            *pos = (int64) position;

        return kResultOk;
    }

    std::vector<char> data;
    size_t position = 0;
};

/** The module opened once per test, entered with ModuleEntry and left with ModuleExit. */
class Vst3Module : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // RTLD_NOW resolves the module's functions at once, so an unresolved symbol fails here
        // rather than in the middle of a test. RTLD_LOCAL keeps its symbols out of later lookups
        // by other libraries.
        handle = dlopen (TOVEL_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (handle, nullptr) << dlerror();

        moduleEntry = reinterpret_cast<ModuleEntryFunction> (dlsym (handle, "ModuleEntry"));
        moduleExit = reinterpret_cast<ModuleExitFunction> (dlsym (handle, "ModuleExit"));
        getPluginFactory = reinterpret_cast<GetPluginFactoryFunction> (dlsym (handle, "GetPluginFactory"));
        ASSERT_NE (moduleEntry, nullptr);
        ASSERT_NE (moduleExit, nullptr);
        ASSERT_NE (getPluginFactory, nullptr);

        ASSERT_TRUE (moduleEntry (handle));
        // Set only once ModuleEntry has succeeded, so TearDown calls ModuleExit only as its
        // counterpart.
        entered = true;
        factory = Owned<IPluginFactory> (getPluginFactory());
        ASSERT_NE (factory.get(), nullptr);
    }

    // GoogleTest calls this even when SetUp failed, hence the guards. The factory goes first,
    // while the module is still entered and loaded.
    void TearDown() override
    {
        factory.reset();

        if (entered)
        {
            EXPECT_TRUE (moduleExit());
        }

        if (handle != nullptr)
        {
            EXPECT_EQ (dlclose (handle), 0);
        }
    }

    /** Creates the instance of class index, asking for interface Interface. */
    template <typename Interface>
    Owned<Interface> create (int32 classIndex)
    {
        PClassInfo info {};

        // An index the factory doesn't know gives an empty Owned, which the callers check with
        // ASSERT_NE.
        if (factory->getClassInfo (classIndex, &info) != kResultOk)
            return {};

        void* object = nullptr;

        if (factory->createInstance (info.cid, Interface::iid, &object) != kResultOk)
            return {};

        return Owned<Interface> (static_cast<Interface*> (object));
    }

    void* handle = nullptr;
    bool entered = false;
    ModuleEntryFunction moduleEntry = nullptr;
    ModuleExitFunction moduleExit = nullptr;
    GetPluginFactoryFunction getPluginFactory = nullptr;
    Owned<IPluginFactory> factory;
};

/** A component and a controller made through the factory, initialised and connected
    the way a host connects them. */
class Vst3ModuleInstance : public Vst3Module
{
protected:
    void SetUp() override
    {
        Vst3Module::SetUp();

        // A failed ASSERT leaves only the base class's SetUp, not this one; going on would use a
        // factory that may be null.
        if (HasFatalFailure())
            return;

        // Relies on the factory's order of classes: the component at index 0, the controller at 1.
        component = create<Vst::IComponent> (0);
        controller = create<Vst::IEditController> (1);
        ASSERT_NE (component.get(), nullptr);
        ASSERT_NE (controller.get(), nullptr);
        // Initialised without a host context.
        ASSERT_EQ (component->initialize (nullptr), kResultOk);
        ASSERT_EQ (controller->initialize (nullptr), kResultOk);

        componentConnection = queryFrom<Vst::IConnectionPoint> (component.get());
        controllerConnection = queryFrom<Vst::IConnectionPoint> (controller.get());
        ASSERT_NE (componentConnection.get(), nullptr);
        ASSERT_NE (controllerConnection.get(), nullptr);
        // Connected both ways, as a connection point knows only the peer it was handed.
        componentConnection->connect (controllerConnection.get());
        controllerConnection->connect (componentConnection.get());
        connected = true;
    }

    void TearDown() override
    {
        if (connected)
        {
            componentConnection->disconnect (controllerConnection.get());
            controllerConnection->disconnect (componentConnection.get());
        }

        // These are further references to the same two objects, so they go before the objects are
        // terminated and released.
        componentConnection.reset();
        controllerConnection.reset();

        if (controller.get() != nullptr)
            controller->terminate();

        if (component.get() != nullptr)
            component->terminate();

        // Released here rather than by the members' destructors, which run only after the base
        // class has closed the library.
        controller.reset();
        component.reset();
        Vst3Module::TearDown();
    }

    Owned<Vst::IComponent> component;
    Owned<Vst::IEditController> controller;
    Owned<Vst::IConnectionPoint> componentConnection, controllerConnection;
    bool connected = false;
};
} // namespace vst3module
