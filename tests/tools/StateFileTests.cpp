// What --state takes: Tovel's VST3 presets, the program's settings file and the raw state
// block, and one clear refusal for everything else.

#include <StateFile.h>
#include <VstPresetFile.h>

#include <processor/TovelProcessor.h>

#include <gtest/gtest.h>

namespace
{
// The state comes from a live processor rather than from stored bytes, so these tests follow
// whatever format the processor writes now. The processor is gone when the call returns and only
// the bytes remain.
juce::MemoryBlock savedState (float target)
{
    TovelProcessor processor;
    setParameterPlainValue (processor.parameters.getParameter ("target"), target);
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

// The terminating zero is not counted, so the block holds just the characters, as a text file
// would.
juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// Overwrites eight bytes in place, low byte first on every machine. The block does not grow, so
// the field must already exist at that offset.
void putInt64 (juce::MemoryBlock& block, size_t offset, juce::int64 value)
{
    const auto little = juce::ByteOrder::swapIfBigEndian ((juce::uint64) value);
    block.copyFrom (&little, (int) offset, 8);
}

/** A preset the way the VST3 SDK's writer lays one out for a host: the component state,
    then the controller's state and the meta information, and the chunk list at the end
    with the component's entry last. */
juce::MemoryBlock sdkStylePreset (const juce::String& classId, const juce::MemoryBlock& component, const char* componentChunkId = "Comp")
{
    // The header takes 48 bytes: 4 for the magic, 4 for the version, 32 for the class ID and 8 for
    // the list offset, which so sits at byte 40. The class ID needs at least 32 characters,
    // because that many bytes are read from it whatever its length.
    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (classId.toRawUTF8(), 32);
    const auto listOffsetAt = out.getPosition();
    // A placeholder: the list's position is known only once the chunks before it are written, so
    // putInt64 fills it in at the end.
    out.writeInt64 (0);
    const auto componentAt = out.getPosition();
    out.write (component.getData(), component.getSize());
    const auto controllerAt = out.getPosition();
    out.write ("CTRL", 4);
    const auto infoAt = out.getPosition();
    const juce::String info ("<?xml version=\"1.0\"?><MetaInfo/>");
    out.write (info.toRawUTF8(), info.getNumBytesAsUTF8());
    const auto listAt = out.getPosition();
    out.write ("List", 4);
    out.writeInt (3);
    out.write ("Cont", 4);
    out.writeInt64 (controllerAt);
    out.writeInt64 (4);
    out.write ("Info", 4);
    out.writeInt64 (infoAt);
    out.writeInt64 ((juce::int64) info.getNumBytesAsUTF8());
    // Another four-letter name here gives a well-formed list of three chunks with no component
    // entry among them.
    out.write (componentChunkId, 4);
    out.writeInt64 (componentAt);
    out.writeInt64 ((juce::int64) component.getSize());

    auto block = out.getMemoryBlock();
    putInt64 (block, (size_t) listOffsetAt, listAt);
    return block;
}

// An empty argument leaves out the whole filterState entry instead of writing an empty value.
// Other text goes in unescaped, so it must hold nothing that XML needs escaped.
juce::MemoryBlock settingsFile (const juce::String& filterState)
{
    return bytesOf ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\n"
                    + (filterState.isEmpty() ? juce::String() : "  <VALUE name=\"filterState\" val=\"" + filterState + "\"/>\n")
                    + "</PROPERTIES>\n");
}
} // namespace

// Each kind gives back the very state block inside it; the JUCE wrapper's trailer, which
// a host keeps in the preset, is taken off, and the chunks may be in any order.
TEST (StateFile, ReadsEachKindToTheSameBlock)
{
    const auto state = savedState (-27.0f);
    const auto wrapped = vstPreset::withWrapperTrailer (state);
    // If no trailer were added, the cases built from this block would pass without testing its
    // removal.
    ASSERT_GT (wrapped.getSize(), state.getSize());

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        StateFileKind kind;
    };

    // The SDK-style presets name the component last in the list although its data comes first, so
    // a reader that simply took the first entry would return the controller's four bytes.
    const Case cases[] = {
        { "state block", state, StateFileKind::stateBlock },
        { "preset written here", makeTovelPreset (state), StateFileKind::vstPreset },
        { "preset with every chunk", sdkStylePreset (vstPreset::tovelClassId(), wrapped), StateFileKind::vstPreset },
        { "preset without the trailer", sdkStylePreset (vstPreset::tovelClassId(), state), StateFileKind::vstPreset },
        { "preset with a lower-case class ID", sdkStylePreset (vstPreset::tovelClassId().toLowerCase(), wrapped), StateFileKind::vstPreset },
        { "settings file", settingsFile (state.toBase64Encoding()), StateFileKind::settingsFile },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryBlock found;
        StateFileKind kind {};
        juce::String error;
        // A refusal ends the whole test, since kind and block mean nothing after it.
        ASSERT_TRUE (extractState (c.bytes, found, kind, error)) << error;
        EXPECT_EQ (kind, c.kind);
        EXPECT_EQ (found, state);
    }

    // The presets above take their ID from this same function and would agree on any value; only
    // the literal pins it.
    EXPECT_EQ (vstPreset::tovelClassId(), "ABCDEF019182FAEB516E6D7254766C31") << "the processor component's class ID, as the SDK writes it";
}

// Damaged, foreign and random files are refused with one line that says what they are.
TEST (StateFile, RefusesWhatIsNotTovelsState)
{
    const auto state = savedState (-27.0f);
    const auto preset = makeTovelPreset (state);
    // The first 16 digits equal those of Tovel's ID, so comparing only that half would wrongly
    // accept this preset.
    const auto foreignId = juce::String ("ABCDEF019182FAEB") + "4D796E6D4F746872";

    const auto cut = [] (const juce::MemoryBlock& bytes, size_t size)
    { return juce::MemoryBlock (bytes.getData(), size); };
    // The block is taken by value, so each case damages its own copy and the preset stays whole
    // for the next.
    const auto changed = [] (juce::MemoryBlock bytes, size_t offset, juce::int64 value)
    {
        putInt64 (bytes, offset, value);
        return bytes;
    };
    // With a single chunk the list is 28 bytes: 4 for its name, 4 for the count, then 4 for the
    // chunk's name, 8 for its offset and 8 for its size. The chunk's offset is therefore at listAt
    // + 12 and its size at listAt + 20.
    const auto listAt = preset.getSize() - 28;

    // The fixed seed gives the same noise on every run.
    juce::Random random (20);
    juce::MemoryBlock noise (4096);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    // The component state starts at byte 48 and the noise covers 64 bytes from its byte 12 on.
    // Header, chunk list and the start of the state stay intact, so the refusal has to come from
    // reading the state itself.
    juce::MemoryBlock presetOfNoise = preset;
    presetOfNoise.copyFrom (noise.getData(), 48 + 12, 64);

    // The framework's own framing is correct here and only the root tag differs, so the tag has to
    // be checked too.
    juce::MemoryBlock otherPluginsBlock;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OTHER"), otherPluginsBlock);

    const juce::String notTovel = "not a Tovel state: expected a VST3 preset of Tovel (.vstpreset), the program's settings file (Tovel.settings) or a state block saved by the plug-in or the program";

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::String error;
    };

    // A cut at 30 bytes falls inside the class ID. A cut at listAt leaves the header pointing
    // exactly at the end of the file. With the largest 64-bit size, adding the chunk's offset of
    // 48 would overflow, so the bounds check must not rely on that sum.
    const Case cases[] = {
        { "empty", {}, notTovel },
        { "random bytes", noise, notTovel },
        { "text", bytesOf ("target = -20"), notTovel },
        { "other XML", bytesOf ("<?xml version=\"1.0\"?><TOVEL><PARAM id=\"target\" value=\"-20\"/></TOVEL>"), notTovel },
        { "state block of another plug-in", otherPluginsBlock, notTovel },
        { "preset cut in its header", cut (preset, 30), "a damaged VST3 preset: its header is cut short (30 bytes)" },
        { "preset cut before its list", cut (preset, listAt), "a damaged VST3 preset: it has no chunk list where its header says" },
        { "preset cut in its list", cut (preset, preset.getSize() - 5), "a damaged VST3 preset: its chunk list is cut short" },
        { "list offset past the end", changed (preset, 40, 1 << 20), "a damaged VST3 preset: it has no chunk list where its header says" },
        { "negative list offset", changed (preset, 40, -8), "a damaged VST3 preset: it has no chunk list where its header says" },
        { "chunk past the end", changed (preset, listAt + 12, 1 << 20), "a damaged VST3 preset: its component state lies outside the file" },
        { "huge chunk size", changed (preset, listAt + 20, std::numeric_limits<juce::int64>::max()), "a damaged VST3 preset: its component state lies outside the file" },
        { "no component chunk", sdkStylePreset (vstPreset::tovelClassId(), state, "Cmop"), "a damaged VST3 preset: it holds no component state" },
        { "preset of another plug-in", sdkStylePreset (foreignId, state), "a VST3 preset of another plug-in (class ID " + foreignId + "; Tovel's is " + vstPreset::tovelClassId() + ")" },
        { "Tovel's preset holding noise", presetOfNoise, "a VST3 preset of Tovel whose state is damaged" },
        { "settings file without a state", settingsFile ({}), "a settings file without a saved state" },
        { "settings file with a damaged state", settingsFile ("VC2!broken"), "a settings file whose saved state (filterState) is damaged" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryBlock found;
        StateFileKind kind {};
        juce::String error;
        EXPECT_FALSE (extractState (c.bytes, found, kind, error));
        // Only the beginning is compared, so a message may go on with further detail.
        EXPECT_TRUE (error.startsWith (c.error)) << error;
        EXPECT_FALSE (error.containsChar ('\n'));
    }
}

// The trailer is taken off only where it is whole; a size field that points before the
// start of the block leaves the block as it is.
TEST (StateFile, WrapperTrailerComesOffOnlyWhole)
{
    const auto state = savedState (-20.0f);
    EXPECT_EQ (vstPreset::withoutWrapperTrailer (vstPreset::withWrapperTrailer (state)), state);
    EXPECT_EQ (vstPreset::withoutWrapperTrailer (state), state);

    // The trailer ends in an 8-byte size and a 15-byte tag, so the size field starts 23 bytes
    // before the end. Set to the length of the whole block, it reaches back past the start.
    auto lying = vstPreset::withWrapperTrailer (state);
    putInt64 (lying, lying.getSize() - 15 - 8, (juce::int64) lying.getSize());
    EXPECT_EQ (vstPreset::withoutWrapperTrailer (lying), lying);
}

// The trailer holds the wrapper's data as the framework's value tree writes it in binary
// (the tool writes those bytes without the tree class): what the wrapper reads back.
TEST (StateFile, WrapperTrailerHoldsTheFrameworksTree)
{
    juce::MemoryOutputStream expected;
    expected.writeInt64 (0);
    juce::ValueTree privateData ("JUCEPrivateData");
    privateData.setProperty ("Bypass", false, nullptr);
    privateData.writeToStream (expected);
    // The size counts the tree alone, so the 8 bytes of the leading zero are subtracted. The tag
    // after it is written without a terminating zero.
    expected.writeInt64 ((juce::int64) expected.getDataSize() - 8);
    expected << "JUCEPrivateData";

    const auto state = savedState (-20.0f);
    const auto wrapped = vstPreset::withWrapperTrailer (state);
    // The sizes must match first, or the comparison below could read past the end of the wrapped
    // block.
    ASSERT_EQ (wrapped.getSize(), state.getSize() + expected.getDataSize());
    EXPECT_EQ (std::memcmp (static_cast<const char*> (wrapped.getData()) + state.getSize(), expected.getData(), expected.getDataSize()), 0);

    // Skips the leading 8-byte zero and leaves out the closing size and tag, so just the tree's
    // bytes are parsed.
    const auto tree = juce::ValueTree::readFromData (static_cast<const char*> (wrapped.getData()) + state.getSize() + 8,
                                                     expected.getDataSize() - 8 - 8 - 15);
    EXPECT_TRUE (tree.hasType ("JUCEPrivateData"));
    // The fallback is true, so a missing property fails as well as a wrong one.
    EXPECT_FALSE ((bool) tree.getProperty ("Bypass", true));
}
