#pragma once

#include <juce_core/juce_core.h>

extern "C"
{
#include <libavutil/error.h>
}

/** FFmpeg's text for one of its error codes. */
inline juce::String ffmpegErrorText (int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror (code, text, sizeof (text));
    return text;
}
