#pragma once

#include "options/RenderOptions.h"

#include <juce_core/juce_core.h>

/** A file type tovel-render writes through FFmpeg's encoders and muxers. WAV, AIFF and
    FLAC are written by the framework's writers and are not in this table. */
struct EncodedType
{
    const char* extension;   // as in the output's name, lower case
    const char* muxer;       // FFmpeg's name of the container
    const char* encoder;     // FFmpeg's name of the encoder
    const char* description; // for --help
    int defaultBitRate;      // bits per second, when the input is not lossy
};

/** The type of an output named with this extension (any case), or null. */
const EncodedType* encodedTypeFor (const juce::String& extension);

/** True for the extensions of the framework's writers: wav, aif, aiff, flac. */
bool isPcmOutputExtension (const juce::String& extension);

/** The extension (with its dot) of the output written for input when no name is given:
    the input's own when it is writable, else one for the codec of its audio. */
juce::String outputExtensionFor (const juce::File& input);

/** Parses --format, --bitrate, --loudness or --true-peak into options: empty, or one
    line saying what is wrong. */
juce::String parseDeliveryOption (const juce::String& name, const juce::String& value, RenderOptions& options);

/** The default bit rate of each lossy type, for --help: "mp3 128k, m4a 192k, ...". */
juce::String defaultBitRateList();
