// The saved state block as a host stores it, and what restoring good and bad blocks does.

#include "StateTestSupport.h"

#include <settings/StateBounds.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace tovel::test;

namespace
{
using PlainValues = std::array<float, parameterCount>;

// Reads the parameters back as plain values, in the order of ParameterIndex, so the result can be
// compared slot by slot with changedValues.
PlainValues plainValues (TovelProcessor& processor)
{
    PlainValues values {};

    for (size_t i = 0; i < values.size(); ++i)
        values[i] = plainValueOf (processor, (ParameterIndex) i);

    return values;
}

/** Every parameter away from its default and on its grid. */
constexpr PlainValues changedValues { -27.3f, 13.5f, 4.2f, 35.0f, -61.7f, 2.5f, 45.0f, -3.6f, 7.9f, 2.0f, 20.0f };

// Sets the parameters through setPlainAsHost one by one. A recorder that is already listening
// would see these changes too, so the tests attach theirs after this call.
void setAll (TovelProcessor& processor, const PlainValues& values)
{
    for (size_t i = 0; i < values.size(); ++i)
        setPlainAsHost (processor, (ParameterIndex) i, values[i]);
}

// Compares with a tolerance of 1e-4, since a plain value may pick up rounding error on its way
// through the parameter. A mismatch names the parameter by its id, and the loop goes on, so one
// run shows every parameter that differs.
void expectValues (TovelProcessor& processor, const PlainValues& expected)
{
    const auto actual = plainValues (processor);

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1e-4f) << parameterIdTable[i];
}

// Goes through the same getStateInformation call a host makes, so the tests work on the real block
// and not on a tree taken from inside the processor.
juce::MemoryBlock save (TovelProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restore (TovelProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// Reads the text length from bytes 4 to 7, just after the four magic bytes, as little-endian
// whatever the machine. Nothing here checks the size, so the block must hold at least eight bytes;
// the callers pass blocks that came from save().
juce::uint32 lengthField (const juce::MemoryBlock& block)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
}

// Takes as many bytes after the eight-byte header as the length field claims, without the closing
// zero byte. The field is believed as it stands, so this is for blocks from save() and not for
// ones made with a false length.
juce::String xmlTextOf (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) lengthField (block));
}

/** A block in the saved layout around the given text, with a length field of choice. */
juce::MemoryBlock makeBlock (const juce::String& xmlText, juce::int64 length = -1, const char* magic = "VC2!")
{
    const auto text = xmlText.toStdString();
    juce::MemoryBlock block;
    block.append (magic, 4);

    // A negative length means "use the real size of the text". The parameter is 64 bits wide so
    // that this marker stays apart from every 32-bit field value: 0xffffffff arrives as
    // 4294967295, is not negative, and is written unchanged. The byte swap keeps the field
    // little-endian on any machine.
    const auto field = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (length < 0 ? (juce::int64) text.size() : length));
    block.append (&field, 4);
    block.append (text.data(), text.size());
    // Appends the one zero byte of the empty literal, the terminator that follows the text. The
    // length field doesn't count it.
    block.append ("", 1);
    return block;
}

// Writes the given field value even when it disagrees with the text. Widening from unsigned keeps
// 0x80000000 and above positive, so makeBlock never takes them for its "real size" marker.
juce::MemoryBlock blockWithLength (const juce::String& xmlText, juce::uint32 length)
{
    return makeBlock (xmlText, (juce::int64) length);
}

// Ends in a space where a line break might be expected, because the saved text is a single line;
// the byte-for-byte test compares against exactly this.
const juce::String declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

juce::String paramElement (const char* id, const char* value)
{
    return juce::String ("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
}

// Must stay below declaration and paramElement: objects at namespace scope in one source file are
// initialised in the order they are defined, and this one copies declaration's text.
const juce::String targetOnlyXml = declaration + "<TOVEL>" + paramElement ("target", "-30.0") + "</TOVEL>";

// Lists the ids of the root's direct children in document order. A child without an id adds an
// empty string, so the size of the result is still the number of children. Text that doesn't parse
// gives an empty list, which the size checks in the tests then report.
std::vector<juce::String> childIds (const juce::MemoryBlock& block)
{
    std::vector<juce::String> ids;

    if (auto xml = juce::parseXML (xmlTextOf (block)))
        for (auto* child : xml->getChildIterator())
            ids.push_back (child->getStringAttribute ("id"));

    return ids;
}
} // namespace

TEST (SavedState, FreshInstanceWritesTheBlockByteForByte)
{
    TovelProcessor processor;
    const auto block = save (processor);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());

    // Stops the test before the reads below if there is no text: four magic bytes, four length
    // bytes and the closing zero already make 9.
    ASSERT_GT (block.getSize(), 9u);
    // The hex bytes spell "VC2!", the same magic that makeBlock writes by default.
    EXPECT_EQ (std::memcmp (bytes, "\x56\x43\x32\x21", 4), 0);
    EXPECT_EQ ((size_t) lengthField (block), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    // The children are in alphabetical order of their ids, and each value has at least one
    // decimal. A change to either alters the bytes a host stores and fails here.
    const juce::String expected = declaration + "<TOVEL>" + paramElement ("beat", "0.0") + paramElement ("deess", "100.0")
                                  + paramElement ("down", "9.0") + paramElement ("floor", "-45.0")
                                  + paramElement ("mode", "0.0") + paramElement ("output", "0.0")
                                  + paramElement ("quiet", "0.0") + paramElement ("speed", "60.0")
                                  + paramElement ("target", "-18.0") + paramElement ("tovel", "0.0")
                                  + paramElement ("up", "9.0") + "</TOVEL>";

    const auto text = xmlTextOf (block);
    EXPECT_EQ (text, expected);
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    // Counting stops at the first zero byte, so equality with the block size less 9 also shows
    // that no zero byte sits inside the text.
    EXPECT_EQ ((size_t) text.getNumBytesAsUTF8(), block.getSize() - 9);
}

TEST (SavedState, SavingReplacesWhateverTheBlockHeld)
{
    TovelProcessor processor;
    const auto expected = save (processor);

    juce::MemoryBlock block;
    // The text has 59 characters, so 60 bytes take in its closing zero as well. Had the processor
    // appended to the block, or left its tail in place, the comparison below would fail.
    block.append ("leftovers from a previous call that are longer than nothing", 60);
    processor.getStateInformation (block);

    EXPECT_EQ (block, expected);
}

TEST (SavedState, RoundTripOfEveryChangedValue)
{
    TovelProcessor source;
    setAll (source, changedValues);
    const auto block = save (source);

    // A second processor is needed here: restoring into the source would pass even if the block
    // were ignored, because the values are already there.
    TovelProcessor restored;
    restore (restored, block);

    expectValues (restored, changedValues);
    EXPECT_EQ (parameterFor (restored, modeIndex).getCurrentValueAsText(), "Read");
    EXPECT_EQ (parameterFor (restored, tovelIndex).getCurrentValueAsText(), "7.9");
    // Saving again must give identical bytes, so neither values nor child order may drift over
    // repeated loads and saves.
    EXPECT_EQ (save (restored), block);
}

TEST (SavedState, FreshStateIntoFreshInstanceKeepsDefaults)
{
    TovelProcessor source, restored;
    // Taken before the restore, so the comparison is with what a new processor holds by itself and
    // not with a list of defaults repeated in the test.
    const auto defaults = plainValues (restored);

    restore (restored, save (source));

    expectValues (restored, defaults);
}

/** Held as plain bytes: the test parameters outlive the framework's leak detector. */
struct BadBlock
{
    const char* what;
    std::vector<char> bytes;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadBlock. It keeps failure output to the short description instead of a dump of the bytes.
void PrintTo (const BadBlock& c, std::ostream* os) { *os << c.what; }

class BadSavedState : public ::testing::TestWithParam<BadBlock>
{
};

TEST_P (BadSavedState, ChangesNothing)
{
    TovelProcessor processor;
    // Starting away from the defaults matters: a refused block that reset the parameters would go
    // unnoticed on a fresh processor.
    setAll (processor, changedValues);
    // Attached after setAll, so its list holds just what the restore causes. A refused block must
    // not even send a notification that repeats the old value.
    ParameterRecorder recorder;
    recorder.listenTo (processor);

    const auto& bytes = GetParam().bytes;
    // Calls the processor directly because the case is held as a vector. For the empty case the
    // size is 0 and data() may be a null pointer.
    processor.setStateInformation (bytes.data(), (int) bytes.size());

    expectValues (processor, changedValues);
    EXPECT_TRUE (recorder.events.empty());

    // The tree is intact too: the next save still holds the values set before.
    TovelProcessor second;
    restore (second, save (processor));
    expectValues (second, changedValues);
}

namespace
{
// Copies the first size bytes, which is how the cases cut short are made: 4 keeps the magic alone,
// 8 the header without any text. The size must not exceed that of the block.
std::vector<char> bytesOf (const juce::MemoryBlock& block, size_t size)
{
    const auto* data = static_cast<const char*> (block.getData());
    return { data, data + size };
}

std::vector<char> bytesOf (const juce::MemoryBlock& block) { return bytesOf (block, block.getSize()); }

// Test names may hold just letters, digits and underscores, and must be unique in the suite.
// Digits are dropped here too, so "nested 100000 deep" becomes "nested__deep"; two descriptions
// that differ in their digits or punctuation alone would collide.
std::string badBlockName (const ::testing::TestParamInfo<BadBlock>& info)
{
    return juce::String (info.param.what)
        .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ ")
        .replace (" ", "_")
        .toStdString();
}

/** Tovel's state with Target at -30 dB and more inside the root: elements nested
    depth deep under it, or one element with that many attributes. */
juce::String nestedXml (int depth)
{
    // The root is the first level, hence depth - 1 nested elements: for depth 3 the text holds
    // TOVEL, a and a. The Target element stands before them, so a reader that applied values as it
    // went would already have changed Target when it met the excess.
    return declaration + "<TOVEL>" + paramElement ("target", "-30.0") + juce::String::repeatedString ("<a>", depth - 1)
           + juce::String::repeatedString ("</a>", depth - 1) + "</TOVEL>";
}

// The id and value attributes count as two of the total, so count 5 gives a0, a1 and a2 plus those
// two. The fillers have different names because XML doesn't allow an attribute twice in one
// element.
juce::String attributesXml (int count)
{
    juce::String attributes;

    for (int i = 0; i < count - 2; ++i)
        attributes << " a" << i << "=\"1\"";

    return declaration + "<TOVEL><PARAM" + attributes + " id=\"target\" value=\"-30.0\"/></TOVEL>";
}

// The root and the Target element are the first two of the count, so count 5 adds three empty
// elements. They are siblings, which tests the number of elements without adding depth.
juce::String siblingsXml (int count)
{
    return declaration + "<TOVEL>" + paramElement ("target", "-30.0") + juce::String::repeatedString ("<a/>", count - 2) + "</TOVEL>";
}

// Puts the value in an attribute whose name starts with "base64:", which the framework reads as
// binary data: a byte count, a dot, then the characters. The Target value beside it shows whether
// the state as a whole was taken.
juce::String base64Xml (const char* value)
{
    return declaration + "<TOVEL><PARAM id=\"target\" value=\"-30.0\" base64:tag=\"" + value + "\"/></TOVEL>";
}

std::vector<BadBlock> badBlocks()
{
    // The well-formed block that the truncated cases are cut from. StatesAtTheBoundsLoad and the
    // partial state test show that its kind of content does load, so a refusal comes from the
    // damage done to it.
    const auto good = makeBlock (targetOnlyXml);

    // Apart from the shortest blocks and "not XML", the cases carry Target at -30, which differs
    // from changedValues, so a block taken by mistake shows up as a changed parameter. The cut of
    // 8 in "length cuts off the root's end" is exactly the closing root tag, and "longer root"
    // makes sure the name isn't matched by its beginning alone.
    return {
        { "empty", {} },
        { "four bytes", bytesOf (good, 4) },
        { "eight bytes", bytesOf (good, 8) },
        { "wrong magic", bytesOf (makeBlock (targetOnlyXml, -1, "VC2?")) },
        { "other magic", bytesOf (makeBlock (targetOnlyXml, -1, "CcnK")) },
        { "length zero", bytesOf (blockWithLength (targetOnlyXml, 0)) },
        { "length minus one", bytesOf (blockWithLength (targetOnlyXml, 0xffffffffu)) },
        { "length most negative", bytesOf (blockWithLength (targetOnlyXml, 0x80000000u)) },
        { "length cuts off the root's end", bytesOf (blockWithLength (targetOnlyXml, (juce::uint32) targetOnlyXml.length() - 8)) },
        { "unclosed root", bytesOf (makeBlock (declaration + "<TOVEL>" + paramElement ("target", "-30.0"))) },
        { "mismatched tags", bytesOf (makeBlock ("<TOVEL><PARAM id=\"target\" value=\"-30.0\"></TOVEL>")) },
        { "not XML", bytesOf (makeBlock ("target=-30.0")) },
        { "another root", bytesOf (makeBlock (declaration + "<OTHER>" + paramElement ("target", "-30.0") + "</OTHER>")) },
        { "longer root", bytesOf (makeBlock ("<TOVELS>" + paramElement ("target", "-30.0") + "</TOVELS>")) },
        { "PARAM as root", bytesOf (makeBlock (paramElement ("target", "-30.0"))) },
        // Beyond the bounds (the root counts as a level and an element).
        { "nested one level too deep", bytesOf (makeBlock (nestedXml (statebounds::maxNestingDepth + 1))) },
        { "nested 100000 deep", bytesOf (makeBlock (nestedXml (100000))) },
        { "an attribute too many", bytesOf (makeBlock (attributesXml (statebounds::maxAttributesPerElement + 1))) },
        { "an element too many", bytesOf (makeBlock (siblingsXml (statebounds::maxElements + 1))) },
        { "over the size limit", bytesOf (makeBlock (targetOnlyXml + juce::String::repeatedString (" ", (int) statebounds::maxStateBytes))) },
        { "base64 size negative", bytesOf (makeBlock (base64Xml ("-5.abcd"))) },
        { "base64 size of eleven digits", bytesOf (makeBlock (base64Xml ("99999999999.abcd"))) },
        { "base64 size of the largest int", bytesOf (makeBlock (base64Xml ("2147483647.abcd"))) },
        { "base64 size a byte beyond its text", bytesOf (makeBlock (base64Xml ("4.abcd"))) },
    };
}
} // namespace

INSTANTIATE_TEST_SUITE_P (SavedState,
                          BadSavedState,
                          ::testing::ValuesIn (badBlocks()),
                          badBlockName);

// Just within every bound, a state still loads.
TEST (SavedState, StatesAtTheBoundsLoad)
{
    // These mirror the refused cases one step inside each limit, so a bound that became too strict
    // by one fails here. For base64, four characters of 6 bits make 24 bits, or 3 bytes: "3.abcd"
    // fits and "4.abcd" doesn't.
    const std::pair<const char*, juce::String> cases[] = {
        { "nested as deep as allowed", nestedXml (statebounds::maxNestingDepth) },
        { "as many attributes as allowed", attributesXml (statebounds::maxAttributesPerElement) },
        { "as many elements as allowed", siblingsXml (statebounds::maxElements) },
        { "base64 as long as its text", base64Xml ("3.abcd") },
        { "base64 without a size", base64Xml ("abcd") },
    };

    for (const auto& [what, xml] : cases)
    {
        // A new processor for each case starts with Target at its default of -18, so -30 can come
        // from this case alone and not from the one before.
        TovelProcessor processor;
        restore (processor, makeBlock (xml));
        EXPECT_NEAR (plainValueOf (processor, targetIndex), -30.0f, 1e-4f) << what;
    }
}

TEST (SavedState, LengthLargerThanTheDataReadsWhatIsThere)
{
    TovelProcessor processor;

    // 0x7fffffff is the largest positive int, so adding the eight header bytes to it in 32 bits
    // would overflow. Lengths from 0x80000000 up are negative when read as an int, and those are
    // refused in badBlocks.
    for (const juce::uint32 length : { 100000u, 0x7fffffffu })
    {
        // Moves Target off -30 again; otherwise the second pass would succeed on the value left by
        // the first.
        setPlainAsHost (processor, targetIndex, -20.0f);
        restore (processor, blockWithLength (targetOnlyXml, length));
        EXPECT_FLOAT_EQ (plainValueOf (processor, targetIndex), -30.0f) << length;
    }
}

TEST (SavedState, PartialStateChangesOnlyWhatItHolds)
{
    TovelProcessor processor;
    setAll (processor, changedValues);
    ParameterRecorder recorder;
    recorder.listenTo (processor);

    restore (processor, makeBlock (targetOnlyXml));

    // Parameters the block doesn't mention keep their present values and don't fall back to their
    // defaults.
    auto expected = changedValues;
    expected[targetIndex] = -30.0f;
    expectValues (processor, expected);

    // Exactly one event: the ten parameters that stay as they are must not be announced to
    // listeners again. The assertion also guards the access to the first event.
    ASSERT_EQ (recorder.events.size(), 1u);
    EXPECT_EQ (recorder.events[0].parameterIndex, (int) targetIndex);

    // The next save holds all eleven: the restored child first, the others appended.
    const auto ids = childIds (save (processor));
    ASSERT_EQ (ids.size(), (size_t) parameterCount);
    EXPECT_EQ (ids.front(), "target");

    for (const auto* id : parameterIdTable)
        EXPECT_NE (std::find (ids.begin(), ids.end(), juce::String (id)), ids.end()) << id;

    // Loading the completed block elsewhere shows that the appended children carry the current
    // values, not the defaults.
    TovelProcessor second;
    restore (second, save (processor));
    expectValues (second, expected);
}

TEST (SavedState, UnknownChildrenAndAttributesAreKeptAndWrittenBack)
{
    TovelProcessor processor;
    // One element that looks like a parameter but has an unknown id, and one of an unknown type.
    // Both have to survive a load and a save.
    const auto foreign = paramElement ("gain", "5.0") + "<NOTE text=\"from a later version\"/>";
    restore (processor, makeBlock ("<TOVEL extra=\"1\">" + paramElement ("target", "-30.0") + foreign + "</TOVEL>"));

    EXPECT_FLOAT_EQ (plainValueOf (processor, targetIndex), -30.0f);

    const auto text = xmlTextOf (save (processor));
    // Compares the beginning alone, because the parameters missing from the block are appended
    // after the foreign children.
    EXPECT_TRUE (text.startsWith (declaration + "<TOVEL extra=\"1\">" + paramElement ("target", "-30.0") + foreign)) << text;
    // The restored Target child is one of the parameterCount; the two extra are "gain" and NOTE.
    // NOTE has no id but is still counted, as an empty string.
    EXPECT_EQ (childIds (save (processor)).size(), (size_t) parameterCount + 2);
}

struct RestoredValue
{
    // Names the parameter that the element addresses. It must be in parameterIdTable, because the
    // test turns it into an index for its array of expected values.
    const char* id;
    const char* element;
    float plain;
    const char* shown;
};

// Drops the markup characters to keep the output readable: the mode element with value 7 prints as
// "PARAM id=mode value=7 restores Read".
void PrintTo (const RestoredValue& c, std::ostream* os)
{
    *os << juce::String (c.element).removeCharacters ("<>/\"").trim() << " restores " << c.shown;
}

class RestoredValues : public ::testing::TestWithParam<RestoredValue>
{
};

TEST_P (RestoredValues, AreReadSnappedAndClamped)
{
    const auto& c = GetParam();
    TovelProcessor processor;
    // Puts the other ten parameters off their defaults as well, so the comparison below shows that
    // one element changes one parameter.
    setAll (processor, changedValues);

    restore (processor, makeBlock ("<TOVEL>" + juce::String (c.element) + "</TOVEL>"));

    const auto index = (ParameterIndex) std::distance (parameterIdTable.begin(),
                                                       std::find_if (parameterIdTable.begin(), parameterIdTable.end(),
                                                                     [&c] (const char* id)
                                                                     { return juce::String (id) == c.id; }));
    auto expected = changedValues;
    expected[index] = c.plain;
    expectValues (processor, expected);
    EXPECT_EQ (parameterFor (processor, index).getCurrentValueAsText(), c.shown);
}

// A number is read first, then snapped to the parameter's grid and clamped to its range. Text that
// isn't a number reads as 0: Target can be 0 and keeps it, while Floor ends at -20, the top of its
// range. A missing value attribute is different and gives the default, -18 for Target. For Mode,
// 1.5 rounds up to 2, 0.4 down to 0, and 7 is clamped to 2.
INSTANTIATE_TEST_SUITE_P (
    SavedState,
    RestoredValues,
    ::testing::Values (RestoredValue { "floor", "<PARAM id=\"floor\" value=\"50\"/>", -20.0f, "-20.0" },
                       RestoredValue { "floor", "<PARAM id=\"floor\" value=\"-300\"/>", -80.0f, "-80.0" },
                       RestoredValue { "floor", "<PARAM id=\"floor\" value=\"loud\"/>", -20.0f, "-20.0" },
                       RestoredValue { "mode", "<PARAM id=\"mode\" value=\"1.5\"/>", 2.0f, "Read" },
                       RestoredValue { "mode", "<PARAM id=\"mode\" value=\"0.4\"/>", 0.0f, "Ride" },
                       RestoredValue { "mode", "<PARAM id=\"mode\" value=\"7\"/>", 2.0f, "Read" },
                       RestoredValue { "target", "<PARAM id=\"target\" value=\"abc\"/>", 0.0f, "0.0" },
                       RestoredValue { "target", "<PARAM id=\"target\" value=\"-17.96\"/>", -18.0f, "-18.0" },
                       RestoredValue { "target", "<PARAM id=\"target\"/>", -18.0f, "-18.0" },
                       RestoredValue { "speed", "<PARAM id=\"speed\" value=\"33.3\"/>", 33.0f, "33" },
                       RestoredValue { "tovel", "<PARAM id=\"tovel\" value=\"-12.34\"/>", -12.3f, "-12.3" },
                       RestoredValue { "up", "<PARAM id=\"up\" value=\"-5\"/>", 0.0f, "0.0" },
                       // Exponents longer than any double needs: 0, as any number too small
                       // or too large is, and read without overflowing the framework's int.
                       RestoredValue { "up", "<PARAM id=\"up\" value=\"7e-0000000000000000000000512409557603043\"/>", 0.0f, "0.0" },
                       RestoredValue { "floor", "<PARAM id=\"floor\" value=\"2e99999999999\"/>", -20.0f, "-20.0" },
                       RestoredValue { "floor", "<PARAM id=\"floor\" value=\"-3.5e+0001\"/>", -35.0f, "-35.0" }));

TEST (SavedState, RootNameIsMatchedIgnoringCase)
{
    // "TOVEL" is among the names so that the usual spelling goes through the same checks as the
    // other two.
    for (const auto* root : { "tovel", "Tovel", "TOVEL" })
    {
        SCOPED_TRACE (root);
        TovelProcessor processor;
        restore (processor, makeBlock (declaration + "<" + root + ">" + paramElement ("target", "-30.0") + "</" + root + ">"));

        EXPECT_FLOAT_EQ (plainValueOf (processor, targetIndex), -30.0f);

        // What is saved next still carries the tree's own root name.
        EXPECT_TRUE (xmlTextOf (save (processor)).startsWith (declaration + "<TOVEL>"));
    }
}
