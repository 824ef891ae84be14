#include "StateBounds.h"

#include <algorithm>
#include <cstring>

namespace statebounds
{
namespace
{
/** The scan's position in the text, and the counts it keeps. */
struct XmlScan
{
    const char* at;
    const char* end;
    int depth = 0;
    int elements = 0;

    bool startsWith (const char* prefix) const
    {
        const auto length = std::strlen (prefix);
        return (size_t) (end - at) >= length && std::memcmp (at, prefix, length) == 0;
    }

    /** Moves past the next terminator, or to the end when there is none. */
    void skipPast (const char* terminator)
    {
        const auto length = std::strlen (terminator);
        const auto* found = std::search (at, end, terminator, terminator + length);
        at = found == end ? end : found + length;
    }

    /** Moves past the tag's closing '>' (outside quotes), counting its attributes (an '='
        outside quotes each). False when they pass the limit. */
    bool skipTag (bool& selfClosing)
    {
        int attributes = 0;
        char quote = 0;

        for (; at < end; ++at)
        {
            const auto c = *at;

            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '=' && ++attributes > maxAttributesPerElement)
            {
                return false;
            }
            else if (c == '>')
            {
                selfClosing = at[-1] == '/';
                ++at;
                return true;
            }
        }

        selfClosing = false;
        return true;
    }

    bool openElement()
    {
        ++at;
        bool selfClosing = false;

        if (++elements > maxElements || ++depth > maxNestingDepth || ! skipTag (selfClosing))
            return false;

        if (selfClosing)
            --depth;

        return true;
    }

    void closeElement()
    {
        depth = std::max (0, depth - 1);
        skipPast (">");
    }
};
} // namespace

bool isWithinXmlBounds (const char* text, size_t size)
{
    XmlScan scan { text, text + size };

    while (scan.at < scan.end)
    {
        if (*scan.at != '<')
            ++scan.at;
        else if (scan.startsWith ("<!--"))
            scan.skipPast ("-->");
        else if (scan.startsWith ("<![CDATA["))
            scan.skipPast ("]]>");
        else if (scan.startsWith ("<?"))
            scan.skipPast ("?>");
        else if (scan.startsWith ("</"))
            scan.closeElement();
        else if (scan.startsWith ("<!"))
            scan.skipPast (">");
        else if (! scan.openElement())
            return false;
    }

    return true;
}

bool hasPlausibleBase64Size (const juce::String& text)
{
    const auto dot = text.indexOfChar ('.');

    // The framework writes the size in decimal; ten digits already pass any limit here.
    if (dot <= 0 || dot > 10 || ! text.substring (0, dot).containsOnly ("0123456789"))
        return false;

    // Each character carries six bits; the framework writes as many as the size needs.
    const auto size = text.substring (0, dot).getLargeIntValue();
    const auto characters = (juce::int64) text.length() - dot - 1;
    return size * 8 <= characters * 6;
}

bool decodeBase64 (const juce::String& text, juce::MemoryBlock& data)
{
    data.reset();
    return hasPlausibleBase64Size (text) && data.fromBase64Encoding (text);
}
} // namespace statebounds
