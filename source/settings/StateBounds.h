#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** The bounds every reader of outside state checks before the framework's parsers or an
    allocation see the bytes: the plug-in's restore, the standalone program's settings file
    and tovel-render's --state. Tovel writes a state block of about 1.5 KB (two levels of
    elements, two attributes each) and a settings file of a few KB, so the limits stand
    hundreds of times above anything it saves, and far below what would take a host's
    memory or stack: the framework's XML parser recurses once per level of nesting, and
    reading an element's attributes takes time in the square of their count. */
namespace statebounds
{
/** A state block, as a host or a preset hands it to the plug-in. */
constexpr size_t maxStateBytes = 1 << 20;

/** A file that holds a state: a VST3 preset, the settings file, a saved block. */
constexpr juce::int64 maxStateFileBytes = 4 << 20;

constexpr int maxNestingDepth = 32;
constexpr int maxAttributesPerElement = 64;
constexpr int maxElements = 20000;

/** True when the XML text nests no deeper, holds no more elements and no element with
    more attributes than the limits allow. A cheap scan of the text, without parsing: it
    counts every opening tag the framework's parser could take as an element. */
bool isWithinXmlBounds (const char* text, size_t size);

/** Decodes the framework's base64 text ("SIZE.CHARS") into data, as
    MemoryBlock::fromBase64Encoding does, after checking that SIZE is plain digits and no
    more than CHARS can hold: the framework reads SIZE as a signed int and allocates it
    before it looks at CHARS. False, leaving data empty, for any other text. */
bool decodeBase64 (const juce::String& text, juce::MemoryBlock& data);

/** True when the base64 text's size prefix passes the check decodeBase64 makes. */
bool hasPlausibleBase64Size (const juce::String& text);
} // namespace statebounds
