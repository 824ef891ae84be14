// Asks the built VST3 module, opened with dlopen, what a host asks it: the entry points,
// the factory's and classes' information, the class IDs, and the parameter and program
// lists of a component and controller created through the factory and connected.

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vsttypes.h>

#include "Vst3ModuleFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <regex>
#include <dlfcn.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace Steinberg;
using namespace vst3module;

namespace
{
/** The 16 bytes of a class ID made from its first two words and the two four-character
    codes, in the byte order this platform's SDK uses (COM order on Windows, big-endian
    words elsewhere). */
std::array<unsigned char, 16> classIdBytes (std::uint32_t first, std::uint32_t second)
{
    std::array<unsigned char, 16> bytes {};
    const auto manufacturer = fourCharacterCode ("Qnmr");
    const auto plugin = fourCharacterCode ("Tvl1");

    auto putBigEndian = [&bytes] (int at, std::uint32_t word)
    {
        for (int i = 0; i < 4; ++i)
            bytes[(size_t) (at + i)] = (unsigned char) (word >> (24 - 8 * i));
    };

#if COM_COMPATIBLE
    for (int i = 0; i < 4; ++i)
        bytes[(size_t) i] = (unsigned char) (first >> (8 * i));

    bytes[4] = (unsigned char) (second >> 16);
    bytes[5] = (unsigned char) (second >> 24);
    bytes[6] = (unsigned char) second;
    bytes[7] = (unsigned char) (second >> 8);
#else
    putBigEndian (0, first);
    putBigEndian (4, second);
#endif

    putBigEndian (8, manufacturer);
    putBigEndian (12, plugin);
    return bytes;
}

/** The class ID written as a COM-style GUID, read back from its bytes by this platform's
    layout, so that it can be compared with the GUID a Windows host shows. */
std::string guidText (const char* cid)
{
    const auto* b = reinterpret_cast<const unsigned char*> (cid);
    std::uint32_t data1;
    std::uint16_t data2, data3;

#if COM_COMPATIBLE
    data1 = (std::uint32_t) b[0] | ((std::uint32_t) b[1] << 8) | ((std::uint32_t) b[2] << 16) | ((std::uint32_t) b[3] << 24);
    data2 = (std::uint16_t) (b[4] | (b[5] << 8));
    data3 = (std::uint16_t) (b[6] | (b[7] << 8));
#else
    data1 = ((std::uint32_t) b[0] << 24) | ((std::uint32_t) b[1] << 16) | ((std::uint32_t) b[2] << 8) | (std::uint32_t) b[3];
    data2 = (std::uint16_t) ((b[4] << 8) | b[5]);
    data3 = (std::uint16_t) ((b[6] << 8) | b[7]);
#endif

    char text[64];
    std::snprintf (text, sizeof (text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                   data1, data2, data3, b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

/** The plain value of one parameter in the processor's saved block, which the component
    state starts with (<PARAM id="speed" value="60.0"/>), or NaN when it is not there. */
double savedValueOf (Vst::IComponent& component, const std::string& id)
{
    MemoryStream stream;

    if (component.getState (&stream) != kResultOk)
        return std::nan ("");

    const std::string text (stream.data.begin(), stream.data.end());
    std::smatch match;

    if (! std::regex_search (text, match, std::regex ("<PARAM id=\"" + id + "\" value=\"([-0-9.]+)\"")))
        return std::nan ("");

    return std::stod (match[1]);
}

/** One class the factory reports, as the tables of class information state it. */
struct ExpectedClass
{
    const char* category;
    std::uint32_t firstWord, secondWord;
    const char* guid;
};

const ExpectedClass expectedClasses[] {
    { kVstAudioEffectClass, 0xABCDEF01u, 0x9182FAEBu, "ABCDEF01-9182-FAEB-516E-6D7254766C31" },
    { kVstComponentControllerClass, 0xABCDEF01u, 0x1234ABCDu, "ABCDEF01-1234-ABCD-516E-6D7254766C31" },
};

TEST_F (Vst3Module, ExportsTheLinuxEntryPointsOnly)
{
    // On Linux a VST3 module is entered through ModuleEntry/ModuleExit; InitDll and ExitDll
    // are the Windows names and must not be what a Linux host finds.
    EXPECT_EQ (dlsym (handle, "InitDll"), nullptr);
    EXPECT_EQ (dlsym (handle, "ExitDll"), nullptr);

    // Entering and leaving nest: a second entry and its exit succeed too.
    EXPECT_TRUE (moduleEntry (handle));
    EXPECT_TRUE (moduleExit());
}

TEST (Vst3ModuleFile, DynamicSymbolTableHoldsTheEntryPointsOnly)
{
    // Anything else exported (our code, or a C++ library template instantiated in it)
    // could bind to another plug-in's copy of the same symbol in one host process.
    const std::string command = std::string ("nm -D --defined-only '") + TOVEL_VST3_MODULE + "' 2>&1";
    std::set<std::string> exported;

    if (auto* pipe = popen (command.c_str(), "r"))
    {
        char line[4096];

        while (std::fgets (line, sizeof (line), pipe) != nullptr)
        {
            std::string text (line);
            text.erase (text.find_last_not_of ("\r\n") + 1);
            exported.insert (text.substr (text.find_last_of (' ') + 1));
        }

        EXPECT_EQ (pclose (pipe), 0) << command;
    }

    EXPECT_EQ (exported, (std::set<std::string> { "GetPluginFactory", "ModuleEntry", "ModuleExit" }));
}

TEST_F (Vst3Module, FactoryInformation)
{
    PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Quenmoor");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, 16) << "Unicode";
    EXPECT_EQ (factory->countClasses(), 2);
}

TEST_F (Vst3Module, ClassInformationInAllThreeQueries)
{
    auto factory2 = queryFrom<IPluginFactory2> (factory.get());
    auto factory3 = queryFrom<IPluginFactory3> (factory.get());
    ASSERT_NE (factory2.get(), nullptr);
    ASSERT_NE (factory3.get(), nullptr);

    for (int32 index = 0; index < 2; ++index)
    {
        const auto& expected = expectedClasses[index];
        SCOPED_TRACE (expected.category);

        PClassInfo info {};
        ASSERT_EQ (factory->getClassInfo (index, &info), kResultOk);
        EXPECT_STREQ (info.category, expected.category);
        EXPECT_STREQ (info.name, "Tovel");
        EXPECT_EQ (info.cardinality, (int32) PClassInfo::kManyInstances);

        const auto bytes = classIdBytes (expected.firstWord, expected.secondWord);
        EXPECT_EQ (std::memcmp (info.cid, bytes.data(), bytes.size()), 0);
        EXPECT_EQ (guidText (info.cid), expected.guid);

        PClassInfo2 info2 {};
        ASSERT_EQ (factory2->getClassInfo2 (index, &info2), kResultOk);
        EXPECT_EQ (std::memcmp (info2.cid, info.cid, sizeof (TUID)), 0);
        EXPECT_STREQ (info2.category, expected.category);
        EXPECT_STREQ (info2.name, "Tovel");
        EXPECT_EQ (info2.cardinality, (int32) PClassInfo::kManyInstances);
        EXPECT_EQ (info2.classFlags, 0u);
        EXPECT_STREQ (info2.subCategories, "Fx|Dynamics");
        EXPECT_STREQ (info2.vendor, "Quenmoor");
        EXPECT_STREQ (info2.version, TOVEL_VERSION_STRING);
        EXPECT_STREQ (info2.sdkVersion, kVstVersionString);

        PClassInfoW infoW {};
        ASSERT_EQ (factory3->getClassInfoUnicode (index, &infoW), kResultOk);
        EXPECT_EQ (std::memcmp (infoW.cid, info.cid, sizeof (TUID)), 0);
        EXPECT_STREQ (infoW.category, expected.category);
        EXPECT_EQ (toUtf8 (infoW.name), "Tovel");
        EXPECT_EQ (infoW.cardinality, (int32) PClassInfo::kManyInstances);
        EXPECT_EQ (infoW.classFlags, 0u);
        EXPECT_STREQ (infoW.subCategories, "Fx|Dynamics");
        EXPECT_EQ (toUtf8 (infoW.vendor), "Quenmoor");
        EXPECT_EQ (toUtf8 (infoW.version), TOVEL_VERSION_STRING);
        EXPECT_EQ (toUtf8 (infoW.sdkVersion), kVstVersionString);
    }
}

TEST_F (Vst3Module, UnknownClassIdYieldsNoInstance)
{
    // The component's ID with the last byte changed.
    PClassInfo info {};
    ASSERT_EQ (factory->getClassInfo (0, &info), kResultOk);
    TUID unknown;
    std::memcpy (unknown, info.cid, sizeof (TUID));
    unknown[15] = (char) (unknown[15] ^ 0x55);

    void* object = reinterpret_cast<void*> (0x1);
    EXPECT_NE (factory->createInstance (unknown, FUnknown::iid, &object), kResultOk);
    EXPECT_EQ (object, nullptr);
}

TEST_F (Vst3ModuleInstance, ControllerClassOfTheComponent)
{
    TUID controllerId {};
    ASSERT_EQ (component->getControllerClassId (controllerId), kResultOk);
    EXPECT_EQ (guidText (controllerId), expectedClasses[1].guid);
}

TEST_F (Vst3ModuleInstance, ParameterIdsFollowTheStringHash)
{
    // The string IDs of the eleven parameters, in order. They are stored in host projects'
    // automation through these VST3 IDs, so neither may ever change.
    static constexpr const char* stringIds[] { "target", "up", "down", "speed", "floor", "quiet",
                                               "beat", "output", "tovel", "mode", "deess" };
    constexpr int32 ownCount = (int32) std::size (stringIds);

    ASSERT_EQ (controller->getParameterCount(), ownCount + 2);

    for (int32 i = 0; i < ownCount; ++i)
    {
        Vst::ParameterInfo info {};
        ASSERT_EQ (controller->getParameterInfo (i, info), kResultOk);
        EXPECT_EQ (info.id, vstParameterIdFor (stringIds[i])) << stringIds[i];
        EXPECT_EQ (info.id & 0x80000000u, 0u) << stringIds[i];
        EXPECT_NE (info.flags & Vst::ParameterInfo::kCanAutomate, 0) << stringIds[i];
        EXPECT_EQ (info.unitId, Vst::kRootUnitId) << stringIds[i];
    }

    struct WrapperParameter
    {
        const char* title;
        Vst::ParamID id;
        int32 flag;
        int32 stepCount;
    };
    const WrapperParameter wrapperParameters[] {
        { "Bypass", fourCharacterCode ("byps"), Vst::ParameterInfo::kIsBypass, 1 },
        { "Program", fourCharacterCode ("prst"), Vst::ParameterInfo::kIsProgramChange, 6 },
    };

    for (int32 i = 0; i < 2; ++i)
    {
        const auto& expected = wrapperParameters[i];
        Vst::ParameterInfo info {};
        ASSERT_EQ (controller->getParameterInfo (ownCount + i, info), kResultOk);
        EXPECT_EQ (toUtf8 (info.title), expected.title);
        EXPECT_EQ (info.id, expected.id) << expected.title;
        EXPECT_NE (info.flags & expected.flag, 0) << expected.title;
        EXPECT_EQ (info.stepCount, expected.stepCount) << expected.title;
    }
}

TEST_F (Vst3ModuleInstance, ProgramListInTheRootUnit)
{
    auto units = queryFrom<Vst::IUnitInfo> (controller.get());
    ASSERT_NE (units.get(), nullptr);

    Vst::UnitInfo root {};
    ASSERT_EQ (units->getUnitInfo (0, root), kResultOk);
    EXPECT_EQ (root.id, Vst::kRootUnitId);
    EXPECT_EQ (toUtf8 (root.name), "Root Unit");

    ASSERT_EQ (units->getProgramListCount(), 1);
    Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), kResultOk);
    EXPECT_EQ (toUtf8 (list.name), "Factory Presets");
    EXPECT_EQ (root.programListId, list.id);

    static constexpr const char* names[] { "Default", "Rap - tight", "Singing - smooth", "Ballad - gentle",
                                           "Ad-libs + doubles", "Talk / podcast", "Live tracking" };
    ASSERT_EQ (list.programCount, (int32) std::size (names));

    for (int32 i = 0; i < list.programCount; ++i)
    {
        Vst::String128 name {};
        ASSERT_EQ (units->getProgramName (list.id, i, name), kResultOk);
        EXPECT_EQ (toUtf8 (name), names[i]) << i;
    }
}

TEST_F (Vst3ModuleInstance, ProgramParameterSelectsTheFloorOfSevenTimesItsValue)
{
    // Each preset has its own Speed, so the saved Speed tells which program is loaded.
    const double presetSpeeds[] { 60.0, 80.0, 40.0, 25.0, 60.0, 55.0, 65.0 };
    const auto programId = fourCharacterCode ("prst");

    ASSERT_DOUBLE_EQ (savedValueOf (*component.get(), "speed"), presetSpeeds[0]);

    // In this order, so that each step changes the program: v selects min(floor(7 v), 6).
    struct Case
    {
        double value;
        int program;
    };
    const Case cases[] { { 0.15, 1 }, { 0.29, 2 }, { 0.4285, 2 }, { 0.43, 3 }, { 0.86, 6 }, { 1.0, 6 }, { 0.1428, 0 }, { 0.58, 4 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        controller->setParamNormalized (programId, c.value);
        EXPECT_DOUBLE_EQ (savedValueOf (*component.get(), "speed"), presetSpeeds[c.program]);
    }

    // Setting the program that is already current reloads nothing: a Speed changed by
    // hand after loading Ballad (program 3) survives another value that means Ballad.
    controller->setParamNormalized (programId, 0.5);
    ASSERT_DOUBLE_EQ (savedValueOf (*component.get(), "speed"), presetSpeeds[3]);
    controller->setParamNormalized (vstParameterIdFor ("speed"), 0.9);
    const auto byHand = savedValueOf (*component.get(), "speed");
    ASSERT_NEAR (byHand, 90.0, 1.0e-3);
    controller->setParamNormalized (programId, 0.45);
    EXPECT_DOUBLE_EQ (savedValueOf (*component.get(), "speed"), byHand);
}
} // namespace
