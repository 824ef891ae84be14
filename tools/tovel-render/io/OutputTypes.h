#pragma once

#include "options/RenderOptions.h"

#include <juce_core/juce_core.h>

/** A file type tovel-render writes, every one through FFmpeg's encoders and muxers. */
struct EncodedType
{
    const char* extension;   // as in the output's name, lower case
    const char* muxer;       // FFmpeg's name of the container
    const char* encoder;     // FFmpeg's name of the encoder; null for PCM, chosen by the depth
    const char* description; // for the report
    int defaultBitRate;      // bits per second, when the input is not lossy; 0 for a lossless type

    bool lossy() const noexcept { return defaultBitRate > 0; }
};

/** How the samples of a lossless output are stored (and of an input, as decoded). */
struct SampleDepth
{
    int bits = 32;
    bool floating = true;

    bool operator== (const SampleDepth& other) const noexcept { return bits == other.bits && floating == other.floating; }
};

/** The type of an output named with this extension (any case), or null. An M4A output of
    an ALAC input stays ALAC (inputCodec is FFmpeg's name of the input's codec). */
const EncodedType* encodedTypeFor (const juce::String& extension, const juce::String& inputCodec = {});

/** The depth a lossless type keeps of an input of this depth: its own where the type holds
    it, else 24-bit integer (a lossy input's floats into FLAC or ALAC). */
SampleDepth depthKeptBy (const EncodedType& type, SampleDepth input);

/** Why the type cannot hold samples of this depth, or empty when it can. */
juce::String depthRefusal (const EncodedType& type, SampleDepth depth);

/** The extension (with its dot) of the output written for input when no name is given:
    the input's own when it is writable, else one for the codec of its audio. */
juce::String outputExtensionFor (const juce::File& input);

/** Parses --format, --bitrate, --loudness or --true-peak into options: empty, or one
    line saying what is wrong. */
juce::String parseDeliveryOption (const juce::String& name, const juce::String& value, RenderOptions& options);

/** The default bit rate of each lossy type, for --help: "mp3 128k, m4a 192k, ...". */
juce::String defaultBitRateList();
