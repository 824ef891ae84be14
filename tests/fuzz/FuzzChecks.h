#pragma once

// The properties the fuzz targets check, one function per target (tovel-render's own in
// SettingFuzzCheck.h and StateFileFuzzCheck.h, which need the tools). Each takes the raw
// input bytes and returns an empty string when every property holds, or one line that
// says what broke. The libFuzzer targets abort on a non-empty result; the regression test
// in the normal suite replays every kept input through the same functions.

#include <editor/FontSet.h>
#include <editor/Knob.h>
#include <processor/Parameters.h>
#include <processor/TovelProcessor.h>
#include <settings/WrapperState.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fuzzchecks
{
inline std::string describe (const juce::String& text)
{
    return text.toStdString();
}

/** True for UTF-8 in its shortest form, without surrogates or code points past U+10FFFF.
    The framework's own check lets overlong forms through, and a string built from one
    overruns its buffer when it is copied, so no text input may carry them. */
inline bool isWellFormedUtf8 (const uint8_t* p, size_t size)
{
    size_t i = 0;

    while (i < size)
    {
        const auto b = p[i];
        size_t extra = b < 0x80 ? 0 : (b & 0xe0) == 0xc0 ? 1
                                  : (b & 0xf0) == 0xe0   ? 2
                                  : (b & 0xf8) == 0xf0   ? 3
                                                         : 4;

        if (extra == 4 || i + extra >= size)
            return false;

        uint32_t c = extra == 0 ? b : (uint32_t) (b & (0x3f >> extra));
        for (size_t k = 1; k <= extra; ++k)
        {
            if ((p[i + k] & 0xc0) != 0x80)
                return false;
            c = (c << 6) | (p[i + k] & 0x3f);
        }

        static const uint32_t smallest[] = { 0, 0x80, 0x800, 0x10000 };
        if (c < smallest[extra] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
            return false;

        i += extra + 1;
    }

    return true;
}

/** Every parameter of the processor is finite and inside its range. */
inline std::string checkParameters (TovelProcessor& processor)
{
    for (const auto* id : parameterIdTable)
    {
        auto* parameter = processor.parameters.getParameter (id);
        if (parameter == nullptr)
            return std::string ("parameter ") + id + " is missing";

        const float normalised = parameter->getValue();
        const auto& range = parameter->getNormalisableRange();
        const float plain = processor.parameters.getRawParameterValue (id)->load();

        if (! std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f)
            return std::string ("parameter ") + id + " has the normalised value " + std::to_string (normalised);

        if (! std::isfinite (plain) || plain < range.start || plain > range.end)
            return std::string ("parameter ") + id + " has the value " + std::to_string (plain);
    }

    return {};
}

/** A saved state block: magic, length equal to the size minus 9, a zero byte at the end,
    XML with the root "TOVEL" and, for each of the eleven IDs, a first child with that "id"
    whose value is a number inside the parameter's range. */
inline std::string checkStateBlock (TovelProcessor& processor, const juce::MemoryBlock& block)
{
    const auto size = block.getSize();
    const auto* bytes = static_cast<const uint8_t*> (block.getData());

    if (size < 10)
        return "the saved block has only " + std::to_string (size) + " bytes";

    if (std::memcmp (bytes, "VC2!", 4) != 0)
        return "the saved block does not start with VC2!";

    const uint32_t length = (uint32_t) bytes[4] | ((uint32_t) bytes[5] << 8) | ((uint32_t) bytes[6] << 16) | ((uint32_t) bytes[7] << 24);
    if ((size_t) length != size - 9 || bytes[size - 1] != 0)
        return "the saved block's length field or end byte is wrong";

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), (int) length);
    if (text.containsChar ('\n'))
        return "the saved XML is not on one line";

    auto xml = juce::parseXML (text);
    if (xml == nullptr || xml->getTagName() != "TOVEL")
        return "the saved XML does not parse to a TOVEL root";

    for (const auto* id : parameterIdTable)
    {
        // The first child with the ID, whatever its tag, as the parameter tree reads it
        // (a restored block may have brought the value in an element of another name).
        const auto* child = xml->getChildByAttribute ("id", id);

        if (child == nullptr)
            return std::string ("the saved XML has no child for ") + id;

        const auto valueText = child->getStringAttribute ("value");
        const double value = valueText.getDoubleValue();
        const auto& range = processor.parameters.getParameter (id)->getNormalisableRange();

        if (! std::isfinite (value) || value < range.start || value > range.end)
            return std::string ("the saved value of ") + id + " is \"" + describe (valueText) + "\"";
    }

    return {};
}

/** What the VST3 wrapper reads of a component state that the plug-in's check lets
    through: its trailer's tree, read by the framework's own reader, which the sanitizers
    and the fuzzer's memory limit watch. */
inline void readWrapperTrailer (const uint8_t* data, size_t size)
{
    const char id[] = "JUCEPrivateData";
    const auto idLength = sizeof (id) - 1;

    if (! wrapperstate::isSafeForTheWrapper (data, size) || size < idLength + 16 || std::memcmp (data + size - idLength, id, idLength) != 0)
        return;

    const auto treeSize = (size_t) juce::ByteOrder::littleEndianInt64 (data + size - idLength - 8);
    juce::ValueTree::readFromData (data + size - idLength - 8 - treeSize, treeSize);
}

/** setStateInformation on arbitrary bytes, then a save: the parameters stay valid and the
    saved block is well formed, and restoring that block again changes nothing. The bytes
    as a VST3 component state are read as the wrapper reads them, when it may. */
inline std::string checkStateRestore (TovelProcessor& processor, const uint8_t* data, size_t size)
{
    readWrapperTrailer (data, size);
    processor.setStateInformation (data, (int) std::min<size_t> (size, 1 << 20));

    if (auto problem = checkParameters (processor); ! problem.empty())
        return "after the restore: " + problem;

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    if (auto problem = checkStateBlock (processor, saved); ! problem.empty())
        return problem;

    std::vector<float> before;
    for (const auto* id : parameterIdTable)
        before.push_back (processor.parameters.getRawParameterValue (id)->load());

    processor.setStateInformation (saved.getData(), (int) saved.getSize());

    for (size_t i = 0; i < before.size(); ++i)
        if (processor.parameters.getRawParameterValue (parameterIdTable[i])->load() != before[i])
            return std::string ("restoring the saved block again changed ") + parameterIdTable[i];

    return {};
}

/** The nine knob IDs; the first input byte picks one. */
inline const char* knobIdFor (uint8_t selector)
{
    static const char* const ids[] = { "target", "speed", "output", "up", "down", "floor", "quiet", "deess", "beat" };
    return ids[selector % 9];
}

/** Arbitrary text typed into a knob's value box: the reader gives no NaN (Breaths no
    negative depth), and the text taken through the knob's slider and attachment leaves
    its parameter finite and inside its range. Inputs that are not UTF-8 are skipped: a
    text box only ever hands over valid text. */
inline std::string checkTypedValue (TovelProcessor& processor, FontSet& fonts, const uint8_t* data, size_t size)
{
    if (size == 0)
        return {};

    const auto* textStart = reinterpret_cast<const char*> (data + 1);
    const auto textLength = size - 1;

    if (! isWellFormedUtf8 (data + 1, textLength) || std::memchr (textStart, 0, textLength) != nullptr)
        return {};

    const juce::String id (knobIdFor (data[0]));
    const auto text = juce::String::fromUTF8 (textStart, (int) textLength);

    const double value = Knob::readTypedValue (id, text);
    if (std::isnan (value))
        return "the typed text for " + describe (id) + " reads as NaN";
    if (id == "quiet" && value < 0.0)
        return "Breaths reads a negative depth";
    if (text.trim().startsWithIgnoreCase ("off") && value != 0.0)
        return "a text starting with off does not read as 0";

    Knob knob (processor, id, "Caption", "Help", fonts);
    auto& slider = knob.getSlider();
    slider.setValue (slider.getValueFromText (text), juce::sendNotificationSync);

    if (auto problem = checkParameters (processor); ! problem.empty())
        return "after typing: " + problem;

    if (slider.getTextFromValue (slider.getValue()).isEmpty())
        return "the knob shows no text for the typed value";

    return {};
}

} // namespace fuzzchecks
