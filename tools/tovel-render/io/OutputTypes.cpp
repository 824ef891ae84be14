/*
 * Decides what kind of file a render is written as. A fixed table ties each extension to a muxer,
 * an encoder and a default bit rate; encodedTypeFor looks rows up, and the depth checks judge the
 * row they are given. An input whose extension is not in the table is opened through libavformat,
 * and the codec of its audio picks the extension. Option values are checked before they are stored
 * in RenderOptions, and an empty string means success.
 */
#include "OutputTypes.h"

#include "FfmpegError.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <array>
#include <cmath>
#include <cstdlib>

namespace
{
// A null encoder stands for PCM, whose encoder depends on the depth. Extensions are lower case
// without a dot, as the lookup compares them.
const std::array<EncodedType, 9> encodedTypes { {
    { "wav", "wav", nullptr, "WAV", 0 },
    { "aif", "aiff", nullptr, "AIFF", 0 },
    { "aiff", "aiff", nullptr, "AIFF", 0 },
    { "flac", "flac", "flac", "FLAC", 0 },
    { "mp3", "mp3", "libmp3lame", "MP3 (LAME)", 192000 },
    { "m4a", "ipod", "aac", "AAC in MP4", 192000 },
    { "opus", "opus", "libopus", "Opus in Ogg", 96000 },
    { "ogg", "ogg", "libvorbis", "Vorbis in Ogg", 160000 },
    { "oga", "ogg", "libvorbis", "Vorbis in Ogg", 160000 },
} };

// Kept out of the table because it shares m4a with AAC, and a search by extension stops at the
// first match.
constexpr EncodedType alacType { "m4a", "ipod", "alac", "ALAC in MP4", 0 };

/** The writable extension for a codec FFmpeg names, for an input of another extension. */
juce::String extensionForCodec (AVCodecID codec)
{
    if (codec == AV_CODEC_ID_MP3)
        return ".mp3";

    if (codec == AV_CODEC_ID_AAC)
        return ".m4a";

    if (codec == AV_CODEC_ID_OPUS)
        return ".opus";

    if (codec == AV_CODEC_ID_VORBIS)
        return ".ogg";

    // An unknown codec has no descriptor and goes to FLAC, as lossless ones do; AC-3, being lossy,
    // becomes .m4a.
    const auto* descriptor = avcodec_descriptor_get (codec);
    return descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_LOSSY) != 0 ? ".m4a" : ".flac";
}
} // namespace

const EncodedType* encodedTypeFor (const juce::String& extension, const juce::String& inputCodec)
{
    const auto name = extension.trimCharactersAtStart (".").toLowerCase();

    // Must come before the table search, which would answer m4a with AAC.
    if (name == alacType.extension && inputCodec == "alac")
        return &alacType;

    for (const auto& type : encodedTypes)
        if (name == type.extension)
            return &type;

    return nullptr;
}

// Falls back to 24-bit integer, which every type holds: 32-bit float stays as it is for WAV but
// becomes 24-bit for FLAC.
SampleDepth depthKeptBy (const EncodedType& type, SampleDepth input)
{
    return depthRefusal (type, input).isEmpty() ? input : SampleDepth { 24, false };
}

juce::String depthRefusal (const EncodedType& type, SampleDepth depth)
{
    if (type.lossy())
        return {};

    const auto muxer = juce::String (type.muxer);
    const bool pcm = type.encoder == nullptr;
    const bool holds = depth.floating ? pcm && (depth.bits == 32 || depth.bits == 64)
                                      : depth.bits == 16 || depth.bits == 24 || (depth.bits == 32 && pcm) || (depth.bits == 8 && muxer == "wav");

    if (holds)
        return {};

    return juce::String (type.description) + " cannot hold " + juce::String (depth.bits) + "-bit " + (depth.floating ? "float" : "integer") + " samples; choose another --bits";
}

juce::String outputExtensionFor (const juce::File& input)
{
    const auto extension = input.getFileExtension();

    if (encodedTypeFor (extension) != nullptr)
        return extension;

    // A video or another container: the codec of its audio says what to write.
    AVFormatContext* format = nullptr;
    // Stays the answer when the input cannot be opened or has no audio stream.
    auto result = juce::String (".flac");
    routeFfmpegLogs();

    if (avformat_open_input (&format, input.getFullPathName().toRawUTF8(), nullptr, nullptr) == 0)
    {
        if (avformat_find_stream_info (format, nullptr) >= 0)
        {
            const int stream = av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);

            if (stream >= 0)
                result = extensionForCodec (format->streams[stream]->codecpar->codec_id);
        }

        avformat_close_input (&format);
    }

    return result;
}

juce::String parseDeliveryOption (const juce::String& name, const juce::String& value, RenderOptions& options)
{
    if (name == "--format")
    {
        const auto type = value.toLowerCase();

        if (encodedTypeFor (type) == nullptr)
            return "--format must be wav, aiff, flac, mp3, m4a, opus or ogg, got \"" + value + "\"";

        options.format = type;
        return {};
    }

    if (name == "--loudness" || name == "--true-peak")
    {
        const bool isTarget = name == "--loudness";
        auto number = value.trim();

        if (number.endsWithIgnoreCase (isTarget ? "LUFS" : "dBTP"))
            number = number.dropLastCharacters (4).trim();

        // Points into number's own text, so number must stay unchanged until end has been checked.
        const auto* start = number.toRawUTF8();
        char* end = nullptr;
        const double level = std::strtod (start, &end);
        // The whole text must be a number: "-14 LUFS" is cut to "-14" and passes, "-14x" does not.
        // NaN has to be refused here, since both range comparisons would be false for it.
        const bool numeric = end != start && *end == '\0' && std::isfinite (level);

        if (! numeric || level < (isTarget ? -70.0 : -20.0) || level > 0.0)
            return name + (isTarget ? " must be from -70 to 0 LUFS" : " must be from -20 to 0 dBTP") + ", got \"" + value + "\"";

        if (isTarget)
            options.loudness = level;
        else
            options.truePeak = level;

        return {};
    }

    // --bitrate: bits per second, or kilobits with a k ("128k").
    auto digits = value.trim().toLowerCase();
    const bool kilo = digits.endsWithChar ('k');

    if (kilo)
        digits = digits.dropLastCharacters (1);

    const auto number = digits.getLargeIntValue() * (kilo ? 1000 : 1);

    // "128k" gives 128000 and passes; a plain "128" means 128 bits per second and is refused. The
    // upper limit also keeps the cast to int exact.
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 7 || number < 6000 || number > 512000)
        return "--bitrate must be from 6k to 512k, got \"" + value + "\"";

    options.bitRate = (int) number;
    return {};
}

juce::String defaultBitRateList()
{
    juce::StringArray rates;

    // Leaves out oga, which would only repeat ogg's rate.
    for (const auto& type : encodedTypes)
        if (type.lossy() && juce::String (type.extension) != "oga")
            rates.add (juce::String (type.extension) + " " + juce::String (type.defaultBitRate / 1000) + "k");

    return rates.joinIntoString (", ");
}
