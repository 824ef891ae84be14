/*
 * Builds and parses the preset container, and adds or removes the trailer that follows the
 * processor's state inside it. write() lays the parts out one after the other; read() checks the
 * offsets and the entry count against the file's size before following them. The trailer functions
 * see only the component state, so a preset is made with withWrapperTrailer() and then write(),
 * and taken apart with read() and then withoutWrapperTrailer().
 */
#include "VstPresetFile.h"

#include <cstring>

namespace vstPreset
{
namespace
{
constexpr int classIdSize = 32;
// 4 + 4 + 32 + 8 = 48 bytes. The class ID starts at byte 8 and the list offset at byte 40,
// positions that read() uses as plain numbers.
constexpr int headerSize = 4 + 4 + classIdSize + 8;
constexpr int listEntrySize = 4 + 8 + 8;
constexpr juce::int32 formatVersion = 1;
const char* const wrapperTrailerId = "JUCEPrivateData";

juce::int64 int64At (const juce::uint8* bytes)
{
    return (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes);
}
juce::int32 int32At (const juce::uint8* bytes)
{
    return (juce::int32) juce::ByteOrder::littleEndianInt (bytes);
}

/** True when [offset, offset + size) lies inside a file of fileSize bytes. */
bool isInside (juce::int64 offset, juce::int64 size, size_t fileSize)
{
    // The size is compared with what remains after offset, not added to it, so huge values from a
    // file cannot overflow. Testing offset first keeps the subtraction from wrapping.
    return offset >= 0 && size >= 0 && (juce::uint64) offset <= fileSize && (juce::uint64) size <= fileSize - (juce::uint64) offset;
}
} // namespace

juce::String tovelClassId()
{
    // The JUCE VST3 wrapper's component class: ABCDEF01-9182-FAEB and the manufacturer
    // and plug-in codes.
    return "ABCDEF019182FAEB"
           + juce::String::toHexString ((int) JucePlugin_ManufacturerCode).paddedLeft ('0', 8).toUpperCase()
           + juce::String::toHexString ((int) JucePlugin_PluginCode).paddedLeft ('0', 8).toUpperCase();
}

juce::MemoryBlock write (const juce::String& classId, const juce::MemoryBlock& componentState)
{
    jassert (classId.length() == classIdSize);
    const auto chunkOffset = (juce::int64) headerSize;
    // With a state of 100 bytes the list starts at 148 and the file is 176 bytes long: 8 for the
    // list's head and 20 for its one entry.
    const auto listOffset = chunkOffset + (juce::int64) componentState.getSize();

    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (formatVersion);
    out.write (classId.toRawUTF8(), classIdSize);
    out.writeInt64 (listOffset);
    out.write (componentState.getData(), componentState.getSize());
    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (chunkOffset);
    out.writeInt64 ((juce::int64) componentState.getSize());
    return out.getMemoryBlock();
}

bool looksLikePreset (const juce::MemoryBlock& bytes)
{
    return bytes.getSize() >= 4 && std::memcmp (bytes.getData(), "VST3", 4) == 0;
}

bool read (const juce::MemoryBlock& bytes, Contents& contents, juce::String& error)
{
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    const auto size = bytes.getSize();

    if (! looksLikePreset (bytes) || size < (size_t) headerSize)
    {
        error = "its header is cut short (" + juce::String ((int) size) + " bytes)";
        return false;
    }

    if (const auto version = int32At (data + 4); version != formatVersion)
    {
        error = "it has format version " + juce::String (version) + ", not 1";
        return false;
    }

    const auto classId = juce::String::fromUTF8 (reinterpret_cast<const char*> (data + 8), classIdSize);

    // A zero byte among the 32 would end the string early and could leave only valid digits, so
    // the length is tested as well.
    if (! classId.containsOnly ("0123456789ABCDEFabcdef") || classId.length() != classIdSize)
    {
        error = "its class ID is not 32 hexadecimal digits";
        return false;
    }

    const auto listOffset = int64At (data + 40);

    // The 8 bytes are the "List" mark and the count, so both can be read once the range is known
    // to fit.
    if (listOffset < headerSize || ! isInside (listOffset, 8, size) || std::memcmp (data + listOffset, "List", 4) != 0)
    {
        error = "it has no chunk list where its header says";
        return false;
    }

    const auto count = int32At (data + listOffset + 4);

    // The count is widened to 64 bits first, because a large one times 20 would overflow an int.
    if (count < 0 || ! isInside (listOffset + 8, (juce::int64) count * listEntrySize, size))
    {
        error = "its chunk list is cut short";
        return false;
    }

    for (juce::int32 i = 0; i < count; ++i)
    {
        const auto* entry = data + listOffset + 8 + i * listEntrySize;

        if (std::memcmp (entry, "Comp", 4) != 0)
            continue;

        const auto offset = int64At (entry + 4);
        const auto length = int64At (entry + 12);

        if (! isInside (offset, length, size))
        {
            error = "its component state lies outside the file";
            return false;
        }

        // contents is filled only here, so a failed read leaves it untouched. The first "Comp"
        // entry is the one used.
        contents.classId = classId.toUpperCase();
        contents.componentState = juce::MemoryBlock (data + offset, (size_t) length);
        return true;
    }

    error = "it holds no component state (no \"Comp\" chunk)";
    return false;
}

juce::MemoryBlock withWrapperTrailer (const juce::MemoryBlock& state)
{
    juce::MemoryOutputStream trailer;
    trailer.writeInt64 (0);

    // The wrapper's data: a value tree of its own binary form (its type, one property
    // "Bypass" holding false, no children), written here without the tree class.
    constexpr char boolFalseMarker = 3;
    trailer.writeString (wrapperTrailerId);
    trailer.writeCompressedInt (1);
    trailer.writeString ("Bypass");
    trailer.writeCompressedInt (1);
    trailer.writeByte (boolFalseMarker);
    trailer.writeCompressedInt (0);

    // The size leaves out the 8 zero bytes in front. It is 29 here, which makes the whole trailer
    // 8 + 29 + 8 + 15 = 60 bytes.
    trailer.writeInt64 ((juce::int64) trailer.getDataSize() - 8);
    trailer << wrapperTrailerId;

    auto block = state;
    block.append (trailer.getData(), trailer.getDataSize());
    return block;
}

juce::MemoryBlock withoutWrapperTrailer (const juce::MemoryBlock& componentState)
{
    const auto idLength = std::strlen (wrapperTrailerId);
    const auto size = componentState.getSize();
    const auto* data = static_cast<const juce::uint8*> (componentState.getData());

    // The trailer: 8 zero bytes, the wrapper's data, its size as 8 bytes, the identifier.
    if (size < idLength + 16 || std::memcmp (data + size - idLength, wrapperTrailerId, idLength) != 0)
        return componentState;

    // Taken as unsigned, a negative size becomes a huge one and fails the next test.
    const auto privateSize = (juce::uint64) int64At (data + size - idLength - 8);

    if (privateSize > size - idLength - 16)
        return componentState;

    // For a block of 160 bytes with 29 bytes of wrapper data, 160 - 15 - 16 - 29 leaves 100 bytes
    // of state.
    return juce::MemoryBlock (data, (size_t) (size - idLength - 16 - privateSize));
}

} // namespace vstPreset
