#pragma once

#include <settings/StateBounds.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <iterator>
#include <limits>

/** True for text that the framework's XML parser can take safely: valid UTF-8 (it takes
    text as UTF-8 unchecked and reads past the end of one that ends inside a broken
    multi-byte sequence), and no processing instruction ("<?") but one at the start
    (followed by text inside an element, a stray one sends the parser round in a loop for
    ever), and no more nesting, elements or attributes than statebounds allows (the parser
    recurses once per level). Saved states and settings files hold only the declaration at
    their start. */
inline bool isSafeXmlText (const char* text, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max() || ! juce::CharPointer_UTF8::isValidString (text, (int) size))
        return false;

    const char instruction[] = { '<', '?' };
    const auto* end = text + size;
    const auto* first = std::search (text, end, std::begin (instruction), std::end (instruction));

    if (first != end)
    {
        const bool onlySpaceBefore = std::all_of (text, first, [] (char c)
                                                  { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });

        if (! onlySpaceBefore || std::search (first + 2, end, std::begin (instruction), std::end (instruction)) != end)
            return false;
    }

    return statebounds::isWithinXmlBounds (text, size);
}
