// Bad blocks are ignored silently and the parameters stay as they were.

#include "SavedState.h"

#include "ParameterRange.h"

#include <processor/SafeXmlText.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace savedstate
{
const juce::Identifier stateType { "TOVEL" };
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };

namespace
{
// The framework's mark of an XML state block: "VC2!".
constexpr juce::uint32 xmlBlockMagic = 0x21324356;

/** False for a block in the binary wrapper whose text the framework's XML parser cannot
    take safely (see isSafeXmlText), so that it is ignored like any other bad block.
    Blocks that are not in the wrapper at all are left to the checks that follow. */
bool holdsValidText (const void* data, int sizeInBytes)
{
    const auto* bytes = static_cast<const char*> (data);

    if (data == nullptr || sizeInBytes <= 8 || std::memcmp (bytes, "VC2!", 4) != 0)
        return true;

    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return true;

    return isSafeXmlText (bytes + 8, (size_t) juce::jmin (length, sizeInBytes - 8));
}

/** The XML of a state block, read as the framework's getXmlFromBinary reads it. */
std::unique_ptr<juce::XmlElement> xmlOf (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != xmlBlockMagic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return {};

    return juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (data) + 8, juce::jmin (sizeInBytes - 8, length)));
}

/** The parameter a child of the tree stands for, found by its "id" alone (whatever the
    child's type, as the parameter tree finds it), or -1. */
int parameterIndexOf (const juce::ValueTree& child)
{
    const auto id = child.getProperty (idProperty).toString();

    for (size_t i = 0; i < parameterIdTable.size(); ++i)
        if (id == parameterIdTable[i])
            return (int) i;

    return -1;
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
void bringValueIntoRange (juce::ValueTree& child, ParameterIndex index)
{
    auto value = child.hasProperty (valueProperty) ? readValueText (child.getProperty (valueProperty).toString())
                                                   : (double) parameterrange::defaultValue (index);

    if (! std::isfinite (value))
        value = 0.0;

    const auto& range = parameterrange::of (index);
    const auto inRange = (float) juce::jlimit ((double) range.start, (double) range.end, value);
    child.setProperty (valueProperty, range.snapToLegalValue (inRange), nullptr);
}

/** A parameter the block does not mention keeps its current value. The parameter tree
    would append an empty child for it after the swap and read that as "reset to the
    default", so the child is appended here already, holding the current value. IDs in
    ascending order, as the tree itself creates them. */
void appendMissingParameters (juce::ValueTree& state, const std::array<float, parameterCount>& currentValues)
{
    std::array<int, parameterCount> order;

    for (int i = 0; i < parameterCount; ++i)
        order[(size_t) i] = i;

    std::sort (order.begin(), order.end(), [] (int a, int b)
               { return std::strcmp (parameterIdTable[(size_t) a], parameterIdTable[(size_t) b]) < 0; });

    for (const int index : order)
    {
        const auto* id = parameterIdTable[(size_t) index];

        if (state.getChildWithProperty (idProperty, id).isValid())
            continue;

        juce::ValueTree child { paramType };
        child.setProperty (idProperty, id, nullptr);
        child.setProperty (valueProperty, currentValues[(size_t) index], nullptr);
        state.appendChild (child, nullptr);
    }
}
} // namespace

juce::MemoryBlock toBlock (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;

    if (auto xml = tree.createXml())
    {
        {
            juce::MemoryOutputStream out (block, false);
            out.writeInt ((int) xmlBlockMagic);
            out.writeInt (0);
            xml->writeTo (out, juce::XmlElement::TextFormat().singleLine());
            out.writeByte (0);
        }

        // The text's length, written once it is known.
        static_cast<juce::uint32*> (block.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::uint32) block.getSize() - 9);
    }

    return block;
}

juce::ValueTree restoredTree (const void* data, int sizeInBytes, const std::array<float, parameterCount>& currentValues)
{
    if (! holdsValidText (data, sizeInBytes))
        return {};

    auto xml = xmlOf (data, sizeInBytes);

    // The root's name is compared ignoring case, so a root of "tovel" is accepted too.
    // (XmlElement::hasTagName asserts on a match that differs only in case.)
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType.toString()))
        return {};

    // The restored tree takes the root's name as its type; keep the tree's own name so
    // that the next save writes "TOVEL" again.
    xml->setTagName (stateType);
    auto state = juce::ValueTree::fromXml (*xml);

    for (auto child : state)
    {
        keepFirstOfEachProperty (child);

        if (const int index = parameterIndexOf (child); index >= 0)
            bringValueIntoRange (child, (ParameterIndex) index);
    }

    appendMissingParameters (state, currentValues);
    return state;
}
} // namespace savedstate
