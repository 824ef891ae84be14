// Bad blocks are ignored silently and the parameters stay as they were.

#include "SavedState.h"

#include "ParameterRange.h"

#include <settings/SafeXmlText.h>
#include <settings/StateBounds.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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

/** One property of the parameter tree as it reads an element's attribute: "base64:NAME"
    holding valid base64 is binary data under NAME, any other attribute a text. */
struct Property
{
    juce::String name;
    juce::String text; // a binary property's as the tree writes it: the framework's base64
    bool binary = false;
};

using Properties = std::vector<Property>;

/** False when an attribute anywhere in the tree is base64 ("base64:NAME", a size, a dot)
    whose size its characters cannot hold: the framework would allocate the size before
    decoding, here and again when the parameter tree reads the restored XML. */
bool holdsOnlyPlausibleBase64 (const juce::XmlElement& element)
{
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto& text = element.getAttributeValue (i);

        if (element.getAttributeName (i).startsWith ("base64:") && text.containsChar ('.') && ! statebounds::hasPlausibleBase64Size (text))
            return false;
    }

    for (auto* child : element.getChildIterator())
        if (! holdsOnlyPlausibleBase64 (*child))
            return false;

    return true;
}

Properties propertiesOf (const juce::XmlElement& element)
{
    Properties properties;

    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto name = element.getAttributeName (i);
        const auto text = element.getAttributeValue (i);
        juce::MemoryBlock data;

        if (name.startsWith ("base64:") && data.fromBase64Encoding (text))
            properties.push_back ({ name.substring (7), data.toBase64Encoding(), true });
        else
            properties.push_back ({ name, text, false });
    }

    return properties;
}

/** The attributes the tree writes for its properties: a repeated name once, at its first
    place, with the last value. */
void writeProperties (juce::XmlElement& element, const Properties& properties)
{
    element.removeAllAttributes();

    for (const auto& property : properties)
        element.setAttribute (property.binary ? "base64:" + property.name : property.name, property.text);
}

const Property* find (const Properties& properties, const juce::Identifier& name)
{
    for (const auto& property : properties)
        if (property.name == name.toString())
            return &property;

    return nullptr;
}

/** The element as the parameter tree saves what it made of it: no text elements (the
    tree has none), attributes written as the tree writes its properties. */
void writeAsTheTreeDoes (juce::XmlElement& element, const Properties& properties)
{
    element.deleteAllTextElements();
    writeProperties (element, properties);

    for (auto* child : element.getChildIterator())
        writeAsTheTreeDoes (*child, propertiesOf (*child));
}

/** The parameter a child of the tree stands for, found by its "id" alone (whatever the
    child's type, as the parameter tree finds it), or -1. */
int parameterIndexOf (const Properties& properties)
{
    if (const auto* id = find (properties, idProperty))
        for (size_t i = 0; i < parameterIdTable.size(); ++i)
            if (id->text == parameterIdTable[i])
                return (int) i;

    return -1;
}

/** An attribute written twice in the XML arrives twice: reads see the first, a save
    writes the last. Only the first is kept, so a save holds what was restored. */
void keepFirstOfEachProperty (Properties& properties)
{
    Properties firstOfEach;

    for (const auto& property : properties)
        if (find (firstOfEach, property.name) == nullptr)
            firstOfEach.push_back (property);

    properties = std::move (firstOfEach);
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
void bringValueIntoRange (Properties& properties, ParameterIndex index)
{
    const auto* current = find (properties, valueProperty);
    auto value = current != nullptr ? readValueText (current->text) : (double) parameterrange::defaultValue (index);

    if (! std::isfinite (value))
        value = 0.0;

    const auto& range = parameterrange::of (index);
    const auto inRange = (float) juce::jlimit ((double) range.start, (double) range.end, value);
    const Property snapped { valueProperty.toString(), valueText (range.snapToLegalValue (inRange)), false };

    for (auto& property : properties)
    {
        if (property.name == snapped.name)
        {
            property = snapped;
            return;
        }
    }

    properties.push_back (snapped);
}

/** A parameter the block does not mention keeps its current value. The parameter tree
    would append an empty child for it after the swap and read that as "reset to the
    default", so the child is appended here already, holding the current value. IDs in
    ascending order, as the tree itself creates them. */
void appendMissingParameters (juce::XmlElement& state, const std::array<float, parameterCount>& currentValues)
{
    for (const auto index : treeOrder())
    {
        const auto* id = parameterIdTable[(size_t) index];
        const auto mentions = [id] (const juce::XmlElement* child)
        {
            const auto properties = propertiesOf (*child);
            const auto* found = find (properties, idProperty);
            return found != nullptr && ! found->binary && found->text == id;
        };
        const auto children = state.getChildIterator();

        if (std::any_of (children.begin(), children.end(), mentions))
            continue;

        auto* child = state.createNewChildElement (paramType);
        child->setAttribute (idProperty, id);
        child->setAttribute (valueProperty, valueText (currentValues[(size_t) index]));
    }
}
} // namespace

std::array<ParameterIndex, parameterCount> treeOrder()
{
    std::array<ParameterIndex, parameterCount> order;

    for (int i = 0; i < parameterCount; ++i)
        order[(size_t) i] = (ParameterIndex) i;

    std::sort (order.begin(), order.end(), [] (ParameterIndex a, ParameterIndex b)
               { return std::strcmp (parameterIdTable[(size_t) a], parameterIdTable[(size_t) b]) < 0; });
    return order;
}

juce::String valueText (float value) { return juce::var (value).toString(); }

juce::MemoryBlock toBlock (const juce::XmlElement& tree)
{
    juce::MemoryBlock block;

    {
        juce::MemoryOutputStream out (block, false);
        out.writeInt ((int) xmlBlockMagic);
        out.writeInt (0);
        tree.writeTo (out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte (0);
    }

    // The text's length, written once it is known.
    static_cast<juce::uint32*> (block.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::uint32) block.getSize() - 9);
    return block;
}

std::unique_ptr<juce::XmlElement> restoredTree (const void* data, int sizeInBytes, const std::array<float, parameterCount>& currentValues)
{
    if (sizeInBytes < 0 || (size_t) sizeInBytes > statebounds::maxStateBytes || ! holdsValidText (data, sizeInBytes))
        return {};

    auto xml = xmlOf (data, sizeInBytes);

    // The root's name is compared ignoring case, so a root of "tovel" is accepted too.
    // (XmlElement::hasTagName asserts on a match that differs only in case.)
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType.toString()) || ! holdsOnlyPlausibleBase64 (*xml))
        return {};

    // The restored tree takes the root's name as its type; keep the tree's own name so
    // that the next save writes "TOVEL" again.
    xml->setTagName (stateType);
    xml->deleteAllTextElements();
    writeProperties (*xml, propertiesOf (*xml));

    for (auto* child : xml->getChildIterator())
    {
        auto properties = propertiesOf (*child);
        keepFirstOfEachProperty (properties);

        if (const int index = parameterIndexOf (properties); index >= 0)
            bringValueIntoRange (properties, (ParameterIndex) index);

        writeAsTheTreeDoes (*child, properties);
    }

    appendMissingParameters (*xml, currentValues);
    return xml;
}
} // namespace savedstate
