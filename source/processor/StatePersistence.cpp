// Saved state: the parameter tree as XML inside the framework's binary wrapper
// ("VC2!", length, single-line XML, zero byte). Bad blocks are ignored silently and the
// parameters stay as they were.

#include "TovelProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace
{
// The parameter tree's state type, and so the root of every saved state.
const juce::Identifier stateType { "TOVEL" };

// The parameter tree's names for one parameter's child and its attributes.
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
/** False for a block in the binary wrapper whose text the framework's XML parser cannot
    take safely, so that it is ignored like any other bad block:
    - text that is not valid UTF-8: the framework takes it as UTF-8 unchecked, and its
      parser reads past the end of a text that ends inside a broken multi-byte sequence;
    - a processing instruction ("<?") anywhere but at the start: followed by text inside an
      element, it sends the parser round in a loop for ever. A saved state holds only the
      declaration at its start.
    Blocks that are not in the wrapper at all are left to the framework's own checks. */
bool holdsValidText (const void* data, int sizeInBytes)
{
    const auto* bytes = static_cast<const char*> (data);

    if (data == nullptr || sizeInBytes <= 8 || std::memcmp (bytes, "VC2!", 4) != 0)
        return true;

    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return true;

    const auto* text = bytes + 8;
    const auto* end = text + juce::jmin (length, sizeInBytes - 8);

    if (! juce::CharPointer_UTF8::isValidString (text, (int) (end - text)))
        return false;

    const char instruction[] = { '<', '?' };
    const auto* first = std::search (text, end, std::begin (instruction), std::end (instruction));

    if (first == end)
        return true;

    const bool onlySpaceBefore = std::all_of (text, first, [] (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    return onlySpaceBefore && std::search (first + 2, end, std::begin (instruction), std::end (instruction)) == end;
}
/** An attribute written twice in the XML arrives twice: reads see the first, a save
    writes the last. Only the first is kept, so a save holds what was restored. */
void keepFirstOfEachProperty (juce::ValueTree& child)
{
    juce::NamedValueSet firstOfEach;

    for (int i = 0; i < child.getNumProperties(); ++i)
        if (! firstOfEach.contains (child.getPropertyName (i)))
            firstOfEach.set (child.getPropertyName (i), child.getProperty (child.getPropertyName (i)));

    if (firstOfEach.size() == child.getNumProperties())
        return;

    child.removeAllProperties (nullptr);

    for (const auto& property : firstOfEach)
        child.setProperty (property.name, property.value, nullptr);
}

/** The framework's reading of a value's text, except that an exponent with more digits
    than any double needs reads as 0, which it comes to anyway (too small, or too large and
    so no finite number): the framework adds the digits up in an int that overflows. */
double readValueText (const juce::String& text)
{
    const auto exponentAt = text.indexOfAnyOf ("eE");

    if (exponentAt >= 0)
    {
        const auto digits = text.substring (exponentAt + 1).trimCharactersAtStart ("+-").trimCharactersAtStart ("0");
        const auto count = digits.length() - digits.trimCharactersAtStart ("0123456789").length();

        if (count > 4)
            return 0.0;
    }

    return text.getDoubleValue();
}

/** Brings a restored value into its parameter's range and onto its step before the swap.
    The framework's number reading accepts "nan" and "inf", and the parameter tree would
    hand a NaN straight to its parameter and write an out-of-range text back unchanged in
    the next save. A value that is no finite number reads as 0, like any non-number; a
    missing value is the default, written out so that the next save holds it too. */
void bringValueIntoRange (juce::ValueTree& child, juce::RangedAudioParameter& parameter)
{
    auto value = child.hasProperty (valueProperty)
                     ? readValueText (child.getProperty (valueProperty).toString())
                     : (double) parameter.convertFrom0to1 (parameter.getDefaultValue());

    if (! std::isfinite (value))
        value = 0.0;

    const auto& range = parameter.getNormalisableRange();
    const auto inRange = (float) juce::jlimit ((double) range.start, (double) range.end, value);
    child.setProperty (valueProperty, range.snapToLegalValue (inRange), nullptr);
}

/** A parameter the block does not mention keeps its current value. The parameter tree
    would append an empty child for it after the swap and read that as "reset to the
    default", so the child is appended here already, holding the current value. IDs in
    ascending order, as the tree itself creates them. */
void appendMissingParameters (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters)
{
    auto ids = parameterIdTable;
    std::sort (ids.begin(), ids.end(), [] (const char* a, const char* b) { return std::strcmp (a, b) < 0; });

    for (const auto* id : ids)
    {
        if (state.getChildWithProperty (idProperty, id).isValid())
            continue;

        if (const auto* value = parameters.getRawParameterValue (id))
        {
            juce::ValueTree child { paramType };
            child.setProperty (idProperty, id, nullptr);
            child.setProperty (valueProperty, value->load(), nullptr);
            state.appendChild (child, nullptr);
        }
    }
}
} // namespace

void TovelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void TovelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! holdsValidText (data, sizeInBytes))
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);

    // The root's name is compared ignoring case, so a root of "tovel" is accepted too.
    // (XmlElement::hasTagName asserts on a match that differs only in case.)
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType.toString()))
        return;

    // The restored tree takes the root's name as its type; keep the tree's own name so
    // that the next save writes "TOVEL" again.
    xml->setTagName (stateType);
    auto state = juce::ValueTree::fromXml (*xml);

    for (auto child : state)
    {
        keepFirstOfEachProperty (child);

        // The parameter tree finds a parameter's child by its "id" alone, whatever its type.
        if (auto* parameter = parameters.getParameter (child.getProperty (idProperty).toString()))
            bringValueIntoRange (child, *parameter);
    }

    appendMissingParameters (state, parameters);
    parameters.replaceState (state);
}
