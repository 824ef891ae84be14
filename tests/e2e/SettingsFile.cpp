/*
 * Writes the settings file the program starts from, edits single entries of it, and checks what
 * the program has saved. The file is a JUCE properties file in XML form, and the processor's state
 * sits inside it as a base-64 block that wraps another piece of XML. Reading therefore peels
 * layers in order: the file, the filterState entry, the binary block, and the TOVEL element with
 * its PARAM children. Writing goes the opposite way. Every failure comes back as a juce::Result
 * with the offending content where it helps.
 */
#include "SettingsFile.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <cstring>

namespace tovel::e2e
{
namespace
{
// One parameter by its id in the state XML, with its value in the parameter's own units rather
// than normalised.
struct ParameterValue
{
    const char* id;
    double value;
};

/** Written into the state before the first start. Target and Ignore Below shape
    what the ride does to the test phrase; Follow Beat has nothing to follow here
    (the program runs without the Beat bus) and only shows up in the status line. */
constexpr ParameterValue startState[] = {
    { "target", -30.0 },
    { "floor", -70.0 },
    { "beat", 50.0 },
};

/** What a saved state must hold: the values above, every other parameter at its
    default. */
constexpr ParameterValue savedState[] = {
    { "target", -30.0 },
    { "up", 9.0 },
    { "down", 9.0 },
    { "speed", 60.0 },
    { "floor", -70.0 },
    { "quiet", 0.0 },
    { "beat", 50.0 },
    { "output", 0.0 },
    { "tovel", 0.0 },
    { "mode", 0.0 },
    { "deess", 100.0 },
};

// Shared by all readers and writers here, so that they agree on the format; the checks also parse
// the file as plain XML, which rules out the binary formats.
juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Tovel";
    options.filenameSuffix = ".settings";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // A negative delay switches off the timed save, so the file is written by the explicit save()
    // calls, whose outcome can be reported.
    options.millisecondsBeforeSaving = -1;
    return options;
}

/** The processor's state block: "VC2!", the XML's length as 32-bit little-endian,
    the single-line XML text and a zero byte. */
juce::MemoryBlock makeStateBlock (const juce::XmlElement& xml)
{
    const auto text = xml.toString (juce::XmlElement::TextFormat().singleLine());
    // Counts bytes, not characters, and leaves out the closing zero. A text of 300 bytes is
    // 0x012c, stored as 2c 01 00 00, and makes a block of 309 bytes.
    const auto length = (juce::uint32) text.getNumBytesAsUTF8();
    juce::MemoryBlock block;
    block.append ("VC2!", 4);
    const juce::uint8 lengthBytes[4] = { (juce::uint8) (length & 0xff), (juce::uint8) ((length >> 8) & 0xff), (juce::uint8) ((length >> 16) & 0xff), (juce::uint8) (length >> 24) };
    block.append (lengthBytes, 4);
    block.append (text.toRawUTF8(), length);
    block.append ("", 1);
    return block;
}

/** The TOVEL element of a state block, or a failure that says what is wrong with it. */
juce::Result parseStateBlock (const juce::MemoryBlock& block, std::unique_ptr<juce::XmlElement>& xml, juce::String& text)
{
    // Nine bytes are the frame alone: four of tag, four of length and the closing zero. A block
    // must be longer than that to hold any text, and this test also makes the fixed offsets read
    // below valid.
    if (block.getSize() <= 9 || std::memcmp (block.getData(), "VC2!", 4) != 0)
        return juce::Result::fail ("filterState does not start with VC2! (" + juce::String ((int) block.getSize()) + " bytes)");

    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    // Each byte is widened before the shift, so a high top byte cannot run into the sign bit of an
    // int.
    const auto length = (size_t) bytes[4] | ((size_t) bytes[5] << 8) | ((size_t) bytes[6] << 16) | ((size_t) bytes[7] << 24);

    // The length must account for the whole block: 309 bytes pass only with a length of 300 and a
    // zero at the end. Cut off or padded blocks fail here.
    if (length != block.getSize() - 9 || bytes[block.getSize() - 1] != 0)
        return juce::Result::fail ("filterState length field " + juce::String ((int) length) + " does not fit a block of " + juce::String ((int) block.getSize()) + " bytes");

    // Handed out before the XML is parsed, so the caller has the raw text for its own messages.
    text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), (int) length);
    xml = juce::parseXML (text);

    if (xml == nullptr || ! xml->hasTagName ("TOVEL"))
        return juce::Result::fail ("filterState holds no TOVEL element: " + text);

    return juce::Result::ok();
}

juce::Result checkStateBlock (const juce::MemoryBlock& block)
{
    std::unique_ptr<juce::XmlElement> xml;
    juce::String text;

    if (const auto parsed = parseStateBlock (block, xml, text); parsed.failed())
        return parsed;

    juce::StringArray problems;

    // Driven by the expected list, so a parameter in the state that is not listed goes unnoticed,
    // while a listed one must be there exactly once.
    for (auto& expected : savedState)
    {
        auto found = 0;

        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        {
            if (param->getStringAttribute ("id") != expected.id)
                continue;

            ++found;
            // A missing value attribute becomes NaN instead of a plausible 0.
            const auto value = param->getDoubleAttribute ("value", std::nan (""));

            // Written as a negated less-than because every comparison with NaN is false; this way
            // NaN counts as a problem. The tolerance absorbs float rounding in the saved number.
            if (! (std::abs (value - expected.value) < 1e-4))
                problems.add (juce::String (expected.id) + " is " + param->getStringAttribute ("value") + ", expected " + juce::String (expected.value, 1));
        }

        if (found != 1)
            problems.add (juce::String (expected.id) + " appears " + juce::String (found) + " times");
    }

    // All deviations are gathered first, so one run shows every wrong parameter.
    if (! problems.isEmpty())
        return juce::Result::fail ("filterState: " + problems.joinIntoString ("; ") + " in " + text);

    return juce::Result::ok();
}
} // namespace

juce::Result writeStartSettings (const juce::File& file)
{
    if (! file.getParentDirectory().createDirectory())
        return juce::Result::fail ("cannot create " + file.getParentDirectory().getFullPathName());

    // The element the audio device manager writes for a JACK setup: "system" is the
    // dummy driver's client, "11" the bit mask of two active channels.
    juce::XmlElement audioSetup ("DEVICESETUP");
    audioSetup.setAttribute ("deviceType", "JACK");
    audioSetup.setAttribute ("audioOutputDeviceName", "system");
    audioSetup.setAttribute ("audioInputDeviceName", "system");
    audioSetup.setAttribute ("audioDeviceRate", 48000.0);
    audioSetup.setAttribute ("audioDeviceBufferSize", 256);
    audioSetup.setAttribute ("audioDeviceInChans", "11");
    audioSetup.setAttribute ("audioDeviceOutChans", "11");

    // Holds only the three values that differ for the test. The saved state is later expected to
    // list all parameters, the others at their defaults.
    juce::XmlElement state ("TOVEL");
    for (auto& parameter : startState)
    {
        auto* child = state.createNewChildElement ("PARAM");
        child->setAttribute ("id", parameter.id);
        child->setAttribute ("value", parameter.value);
    }

    // PropertiesFile loads an existing file on construction, so entries of an earlier run, such as
    // a window position, would otherwise survive into the new file.
    file.deleteFile();
    juce::PropertiesFile settings (file, settingsOptions());
    settings.setValue ("audioSetup", &audioSetup);
    settings.setValue ("shouldMuteInput", false);
    // JUCE's own base-64 form, which puts the byte count in front; a standard encoder's output
    // would not be read back.
    settings.setValue ("filterState", makeStateBlock (state).toBase64Encoding());

    return settings.save() ? juce::Result::ok() : juce::Result::fail ("cannot write " + file.getFullPathName());
}

juce::Result checkSavedSettings (const juce::File& file)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("no settings file at " + file.getFullPathName());

    // Parsed directly before PropertiesFile opens it, so a damaged file is reported as such and
    // not as a list of missing keys.
    const auto document = juce::parseXML (file);

    if (document == nullptr || ! document->hasTagName ("PROPERTIES"))
        return juce::Result::fail ("the settings file is not the framework's XML properties file");

    juce::PropertiesFile settings (file, settingsOptions());
    juce::StringArray missing;

    // writeStartSettings does not write windowX and windowY, so after a fresh start their presence
    // shows that the program saved its window position.
    for (auto* key : { "audioSetup", "shouldMuteInput", "filterState", "windowX", "windowY" })
        if (! settings.containsKey (key))
            missing.add (key);

    if (! missing.isEmpty())
        return juce::Result::fail ("the settings file lacks " + missing.joinIntoString (", "));

    // The fallback is true, the failing answer, so this check cannot pass by default.
    if (settings.getBoolValue ("shouldMuteInput", true))
        return juce::Result::fail ("shouldMuteInput is " + settings.getValue ("shouldMuteInput") + " after the quit");

    const auto audioSetup = settings.getXmlValue ("audioSetup");

    if (audioSetup == nullptr || ! audioSetup->hasTagName ("DEVICESETUP") || audioSetup->getStringAttribute ("deviceType") != "JACK")
        return juce::Result::fail ("audioSetup holds no JACK DEVICESETUP: " + settings.getValue ("audioSetup"));

    juce::MemoryBlock block;

    if (! block.fromBase64Encoding (settings.getValue ("filterState")))
        return juce::Result::fail ("filterState is not in the framework's base-64 form");

    const auto stateCheck = checkStateBlock (block);

    if (stateCheck.failed())
        return stateCheck;

    // Goes to standard output so that the calling script can compare the position.
    std::printf ("windowX=%d windowY=%d\n", settings.getIntValue ("windowX"), settings.getIntValue ("windowY"));
    return juce::Result::ok();
}

juce::Result writeWindowPosition (const juce::File& file, int x, int y)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("no settings file at " + file.getFullPathName());

    // Opening the file loads its other entries, and save() writes them back along with the new
    // position. That is why a missing file is refused above: it would leave a file with nothing
    // but the position.
    juce::PropertiesFile settings (file, settingsOptions());
    settings.setValue ("windowX", x);
    settings.setValue ("windowY", y);
    return settings.save() ? juce::Result::ok() : juce::Result::fail ("cannot write " + file.getFullPathName());
}

juce::Result writeInputMuted (const juce::File& file, bool muted)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("no settings file at " + file.getFullPathName());

    juce::PropertiesFile settings (file, settingsOptions());
    settings.setValue ("shouldMuteInput", muted);
    return settings.save() ? juce::Result::ok() : juce::Result::fail ("cannot write " + file.getFullPathName());
}

// Sets value only on success. Unlike checkSavedSettings it accepts any parameter id and does not
// compare against expected values.
juce::Result readSavedValue (const juce::File& file, const juce::String& id, double& value)
{
    // A missing file and one that is not complete XML both give a null document, so one message
    // covers both.
    const auto document = juce::parseXML (file);

    if (document == nullptr || ! document->hasTagName ("PROPERTIES"))
        return juce::Result::fail ("the settings file " + file.getFullPathName() + " is missing or not the framework's whole XML properties file");

    juce::PropertiesFile settings (file, settingsOptions());
    juce::MemoryBlock block;

    if (! block.fromBase64Encoding (settings.getValue ("filterState")))
        return juce::Result::fail ("filterState is not in the framework's base-64 form");

    std::unique_ptr<juce::XmlElement> xml;
    juce::String text;

    if (const auto parsed = parseStateBlock (block, xml, text); parsed.failed())
        return parsed;

    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
    {
        // The attribute is tested explicitly because reading an absent one would return 0, which
        // looks like a real saved value. The first match is taken; duplicates are not looked for.
        if (param->getStringAttribute ("id") == id && param->hasAttribute ("value"))
        {
            value = param->getDoubleAttribute ("value");
            return juce::Result::ok();
        }
    }

    return juce::Result::fail ("filterState holds no value for " + id + ": " + text);
}

} // namespace tovel::e2e
