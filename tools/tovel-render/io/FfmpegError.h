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

/** Routes FFmpeg's own log lines away from standard error, before any use of its libraries:
    the tool says what went wrong in its own one-line messages, and an error the libraries
    log while reading is taken as damage. */
void routeFfmpegLogs();
