// The bounds checked before any parser sees outside state: the scan of XML text, the
// base64 size prefix, and the VST3 wrapper's trailer on a component state.

#include <fuzz/StructureMutations.h>
#include <processor/TovelProcessor.h>
#include <settings/SavedState.h>
#include <settings/StateBounds.h>
#include <settings/WrapperState.h>

#include <gtest/gtest.h>

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <string>

namespace
{
// Joins the text to itself the given number of times; zero or less gives an empty string.
std::string repeated (const std::string& text, int times)
{
    std::string result;

    for (int i = 0; i < times; ++i)
        result += text;

    return result;
}

// Writes a0, a1 and so on, each with a leading space, so the result can follow an element name or
// a closing quote directly. The names differ, as XML requires within one element.
std::string attributes (int count)
{
    std::string result;

    for (int i = 0; i < count; ++i)
        result += " a" + std::to_string (i) + "=\"1\"";

    return result;
}

// Passes pointer and length, so the scan gets the text by its size and doesn't depend on a closing
// zero.
bool withinBounds (const std::string& text) { return statebounds::isWithinXmlBounds (text.data(), text.size()); }
} // namespace

TEST (StateBounds, XmlScanCountsWhatTheParserWouldRecurseInto)
{
    const auto depth = statebounds::maxNestingDepth;
    const auto most = statebounds::maxAttributesPerElement;

    // The limits are tested in pairs, the last accepted count and the first refused one. For
    // elements the enclosing r counts too, hence maxElements - 1 children in the accepted case. In
    // the case with '>' inside a value, b and the following attributes make one too many, which is
    // noticed just if the tag is read on past the quoted '>'. The closed siblings come to 2001
    // elements, so a maxElements below that would break the case.
    const struct
    {
        const char* what;
        std::string text;
        bool within;
    } cases[] = {
        { "Tovel's own state", "<?xml version=\"1.0\"?> <TOVEL><PARAM id=\"target\" value=\"-18.0\"/></TOVEL>", true },
        { "nested to the limit", repeated ("<a>", depth) + repeated ("</a>", depth), true },
        { "nested one beyond", repeated ("<a>", depth + 1) + repeated ("</a>", depth + 1), false },
        { "unclosed nesting counts too", repeated ("<a>", depth + 1), false },
        { "closed siblings do not nest", "<r>" + repeated ("<a><b/></a>", 1000) + "</r>", true },
        { "attributes to the limit", "<a" + attributes (most) + "/>", true },
        { "an attribute beyond", "<a" + attributes (most + 1) + "/>", false },
        { "'=' inside a value is no attribute", "<a b=\"" + std::string (500, '=') + "\"/>", true },
        { "'>' inside a value does not end the tag", "<a b='>'" + attributes (most) + "/>", false },
        { "elements to the limit", "<r>" + repeated ("<a/>", statebounds::maxElements - 1) + "</r>", true },
        { "an element beyond", "<r>" + repeated ("<a/>", statebounds::maxElements) + "</r>", false },
        { "tags inside a comment", "<r><!--" + repeated ("<a>", 1000) + "--></r>", true },
        { "tags inside CDATA", "<r><![CDATA[" + repeated ("<a>", 1000) + "]]></r>", true },
        { "a comment does not hide what follows it", "<!-- x -->" + repeated ("<a>", depth + 1), false },
        { "nothing but text", std::string (1000, 'x'), true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (withinBounds (c.text), c.within) << c.what;
}

TEST (StateBounds, Base64SizeMustFitItsCharacters)
{
    // The size must be plain digits followed by a dot: a sign, a leading space or a missing number
    // is refused. It must also fit the characters, and four of them hold 4 x 6 = 24 bits, or 3
    // bytes, so "3.abcd" passes and "4.abcd" fails. "0." is a valid empty value.
    const struct
    {
        const char* text;
        bool plausible;
    } cases[] = {
        { "3.abcd", true },
        { "0.", true },
        { "4.abcd", false },
        { "-5.abcd", false },
        { "+3.abcd", false },
        { " 3.abcd", false },
        { "99999999999.abcd", false },
        { "2147483647.abcd", false },
        { ".abcd", false },
        { "abcd", false },
        { "", false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (statebounds::hasPlausibleBase64Size (c.text), c.plausible) << c.text;

        // Starts with nine bytes in the block, so the check below can tell that a refused decode
        // empties it and doesn't leave old data for the caller to use.
        juce::MemoryBlock data ("left over", 9);
        EXPECT_EQ (statebounds::decodeBase64 (c.text, data), c.plausible) << c.text;

        if (! c.plausible)
            EXPECT_EQ (data.getSize(), 0u) << c.text;
    }

    // Whatever the framework writes decodes to the same bytes.
    juce::Random random (29);

    // Sizes 0 to 63 cover each remainder after division by 3, and with it each way the last
    // character can be filled: 1 byte takes 2 characters, 2 take 3, and 3 take 4. The fixed seed
    // gives the same bytes on each run.
    for (int size = 0; size < 64; ++size)
    {
        juce::MemoryBlock original ((size_t) size);

        for (int i = 0; i < size; ++i)
            static_cast<juce::uint8*> (original.getData())[i] = (juce::uint8) random.nextInt (256);

        juce::MemoryBlock decoded;
        // A refusal stops the test, as comparing an emptied block would add nothing. The size in
        // the message tells which length failed.
        ASSERT_TRUE (statebounds::decodeBase64 (original.toBase64Encoding(), decoded)) << size;
        EXPECT_EQ (decoded, original) << size;
    }
}

namespace
{
/** A component state as the framework's VST3 wrapper writes it: the plug-in's block, eight
    zero bytes, the wrapper's tree, its size (off by sizeError), the identifier. */
juce::MemoryBlock withTrailer (const juce::MemoryBlock& block, const juce::MemoryBlock& tree, juce::int64 sizeError = 0)
{
    // What is stored may differ from what is written: sizeError shifts the number alone and leaves
    // the tree's bytes whole. The size comes after the tree, so a reader finds its way from the
    // end: identifier, size, then back by that many bytes to the tree.
    const auto storedSize = (juce::int64) tree.getSize() + sizeError;
    juce::MemoryOutputStream out;
    out.write (block.getData(), block.getSize());
    out.writeInt64 (0);
    out.write (tree.getData(), tree.getSize());
    out.writeInt64 (storedSize);
    // Writes the characters without a closing zero, so the identifier is the very end of the
    // state.
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}

// Uses the framework's own binary format, so the accepted cases hold what its reader really
// expects.
juce::MemoryBlock treeBytes (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

// Takes the length from the string, so zero bytes inside it are kept. Callers with such bytes have
// to build the string with an explicit length, since a bare literal would end at its first zero.
juce::MemoryBlock rawBytes (const std::string& bytes) { return { bytes.data(), bytes.size() }; }

// Builds a chain in which the root counts towards depth: 3 gives the root, a child and a
// grandchild. A ValueTree refers to shared data, so appending through "at" extends the tree that
// root refers to, and returning root returns the whole chain.
juce::ValueTree nestedTree (int depth)
{
    juce::ValueTree root ("JUCEPrivateData");
    auto at = root;

    for (int i = 1; i < depth; ++i)
    {
        juce::ValueTree child ("a");
        at.appendChild (child, nullptr);
        at = child;
    }

    return root;
}
} // namespace

TEST (StateBounds, WrapperTrailerMustFitAndHoldAReadableTree)
{
    // The explicit 13 takes in the literal's closing zero, making 4 magic bytes, 4 length bytes, 4
    // characters and the terminator. The stored-size cases below depend on this number.
    const juce::MemoryBlock block ("VC2!\x05\0\0\0<a/>", 13);
    juce::ValueTree bypass ("JUCEPrivateData");
    bypass.setProperty ("Bypass", false, nullptr);
    const auto tree = treeBytes (bypass);
    const auto size = (juce::int64) tree.getSize();

    // With the 13-byte block and eight zero bytes, the tree starts at offset 21. An error of 14
    // moves its claimed start to 7, which leaves too little room for the eight zero bytes in
    // front. An error of -2 * size - 1 stores -size - 1, a negative size, and 2 - size stores 2. A
    // tree may have one level more than maxNestingDepth, unlike XML text, where the root counts as
    // a level.
    const struct
    {
        const char* what;
        juce::MemoryBlock state;
        bool safe;
    } cases[] = {
        { "the plug-in's block alone", block, true },
        { "the wrapper's own trailer", withTrailer (block, tree), true },
        { "an empty tree", withTrailer (block, {}), true },
        { "a tree with every kind of value", withTrailer (block, treeBytes (juce::ValueTree ("T", { { "i", 1 }, { "l", (juce::int64) 1 << 40 }, { "d", 0.5 }, { "s", "text" }, { "b", juce::var (juce::MemoryBlock ("xy", 2)) }, { "a", juce::Array<juce::var> { 1, "two" } } }))), true },
        { "nested to the limit", withTrailer (block, treeBytes (nestedTree (statebounds::maxNestingDepth + 1))), true },
        { "nested beyond the limit", withTrailer (block, treeBytes (nestedTree (statebounds::maxNestingDepth + 2))), false },
        { "stored size past the block's start", withTrailer (block, tree, 14), false },
        { "stored size wrapping below zero", withTrailer (block, tree, -2 * size - 1), false },
        { "stored size cutting the tree's counts off", withTrailer (block, tree, 2 - size), false },
        { "trailer without the zero bytes or block", rawBytes (std::string ("\x00\x00\x00\x00\x00\x00\x00\x00", 8) + "JUCEPrivateData"), false },
        { "children beyond the bytes", withTrailer (block, rawBytes (std::string ("T\0\0\x04\xff\xff\xff\x7f", 8))), false },
        { "properties beyond the bytes", withTrailer (block, rawBytes (std::string ("T\0\x04\xff\xff\xff\x7f", 7))), false },
        { "a negative count", withTrailer (block, rawBytes (std::string ("T\0\x81\x01\0", 5))), false },
        { "binary value beyond the bytes", withTrailer (block, rawBytes (std::string ("T\0\x01\x01p\0\x04\xff\xff\xff\x7f\x08", 12))), false },
        { "array count beyond the bytes", withTrailer (block, rawBytes (std::string ("T\0\x01\x01p\0\x01\x06\x07\x04\xff\xff\xff\x7f", 14))), false },
        { "a name without its end", withTrailer (block, rawBytes ("T")), false },
        { "over the size limit", juce::MemoryBlock (statebounds::maxStateBytes + 1, true), false },
    };

    // The check gets the whole state, plug-in block and trailer together. A state with no trailer
    // at all has to pass as well, as the first case shows.
    for (const auto& c : cases)
        EXPECT_EQ (wrapperstate::isSafeForTheWrapper (c.state.getData(), c.state.getSize()), c.safe) << c.what;
}

// The fuzz targets' structure mutations, applied to Tovel's own state: each kind makes
// inputs that a bound refuses, within the size the fuzzer allows.
TEST (StateBounds, FuzzMutationsReachBeyondEachBound)
{
    // Starting from a real saved state matters: the block is acceptable before it is mutated, so a
    // refusal is the work of the mutation.
    TovelProcessor processor;
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const structuremutations::Bytes tovelState (static_cast<const char*> (saved.getData()), saved.getSize());
    // Zeros will do as the current values, because the test looks at whether a tree comes back and
    // not at what it holds.
    const std::array<float, parameterCount> current {};
    constexpr size_t maxSize = 8192;

    // Runs up to the enumerator named count, so a kind added before it is tested without a change
    // here.
    for (int kind = 0; kind < (int) structuremutations::Kind::count; ++kind)
    {
        int refused = 0;

        for (unsigned int seed = 0; seed < 100; ++seed)
        {
            // Seeding by the loop counter makes a failure repeatable, and the fresh copy of the
            // state keeps mutations from piling up from one seed to the next.
            std::mt19937 random (seed);
            auto bytes = tovelState;
            structuremutations::mutate (bytes, (structuremutations::Kind) kind, random, maxSize);
            ASSERT_LE (bytes.size(), maxSize) << "kind " << kind;

            // The second check runs just on input that passed the first, so each input counts once
            // at most. Either refusal will do, because some kinds damage the trailer and others
            // the XML.
            if (! wrapperstate::isSafeForTheWrapper (bytes.data(), bytes.size()) || savedstate::restoredTree (bytes.data(), (int) bytes.size(), current) == nullptr)
                ++refused;
        }

        // Not every input has to be refused, but a kind with no refusal in 100 seeds would never
        // exercise a bound when fuzzing.
        EXPECT_GT (refused, 0) << "no input of mutation kind " << kind << " passes a bound";
    }
}
