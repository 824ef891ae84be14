#pragma once

// The few places where JUCE 7 and JUCE 8 differ for this program, kept in one spot.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace compat
{
/** A font on the given typeface with the given height (the point height stays unset). */
inline juce::Font makeFont (const juce::Typeface::Ptr& typeface, float height)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (typeface).withHeight (height));
#else
    return juce::Font (typeface).withHeight (height);
#endif
}

/** The width of a line of text in a font, in pixels. */
inline float stringWidth (const juce::Font& font, const juce::String& text)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringWidth (font, text);
#else
    return font.getStringWidthFloat (text);
#endif
}

/** The pixel data an image shares with its copies: the same pointer as long as the image
    is not redrawn into new memory. */
inline const juce::ImagePixelData* pixelDataOf (const juce::Image& image)
{
#if JUCE_MAJOR_VERSION >= 8
    return image.getPixelData().get();
#else
    return image.getPixelData();
#endif
}

/** A writer of the format for the stream, or nullptr when the format refuses. The writer
    takes the stream over only when it is made; a refused stream stays with the caller. */
inline std::unique_ptr<juce::AudioFormatWriter> createWriter (juce::AudioFormat& format, std::unique_ptr<juce::OutputStream>& stream,
                                                              double sampleRate, int channels, int bitsPerSample)
{
#if JUCE_MAJOR_VERSION >= 8
    return format.createWriterFor (stream, juce::AudioFormatWriterOptions {}.withSampleRate (sampleRate).withNumChannels (channels).withBitsPerSample (bitsPerSample));
#else
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate, (unsigned int) channels,
                                                                             bitsPerSample, {}, 0));
    if (writer != nullptr)
        stream.release(); // the writer owns it now

    return writer;
#endif
}
} // namespace compat
