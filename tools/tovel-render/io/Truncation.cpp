// The one rule by which a decoded input, file or stream, is whole: the length its header
// states, and for Ogg the page that ends it.

#include "Truncation.h"

extern "C"
{
#include <libavcodec/avcodec.h>
}

#include <cstring>

namespace
{
/** An Ogg stream ends with a page that says so; one cut short ends without one. tail is
    its last bytes (up to 64 KB). */
bool oggEndsCleanly (const std::vector<uint8_t>& tail)
{
    const size_t tailLength = tail.size();

    // The last page header in the tail, searched from the end.
    for (size_t back = 0; back + 27 <= tailLength; ++back)
    {
        const size_t i = tailLength - 27 - back;

        if (std::memcmp (tail.data() + i, "OggS", 4) != 0)
            continue;

        const auto segments = (size_t) tail[i + 26];
        size_t pageLength = 27 + segments;

        for (size_t s = 0; s < segments && i + 27 + s < tailLength; ++s)
            pageLength += tail[i + 27 + s];

        return (tail[i + 5] & 0x04) != 0 && i + pageLength == tailLength;
    }

    return false;
}

} // namespace

double statedSeconds (const AVFormatContext& format, int streamIndex)
{
    if (format.duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        return 0.0;

    const auto* audio = format.streams[streamIndex];

    if (audio->duration != AV_NOPTS_VALUE && audio->duration > 0)
        return (double) audio->duration * av_q2d (audio->time_base);

    for (unsigned int i = 0; i < format.nb_streams; ++i)
        if ((int) i != streamIndex && (format.streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
            return 0.0;

    return format.duration != AV_NOPTS_VALUE && format.duration > 0 ? (double) format.duration / AV_TIME_BASE : 0.0;
}

std::vector<uint8_t> tailOf (const juce::File& file)
{
    juce::FileInputStream stream (file);
    const auto size = stream.getTotalLength();
    std::vector<uint8_t> tail ((size_t) juce::jmin ((juce::int64) tailBytes, size));

    if (! stream.openedOk() || ! stream.setPosition (size - (juce::int64) tail.size()) || stream.read (tail.data(), (int) tail.size()) != (int) tail.size())
        return {};

    return tail;
}

bool isLossyCodec (AVCodecID id)
{
    const auto* descriptor = avcodec_descriptor_get (id);
    return descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_LOSSY) != 0;
}

juce::String truncation (const AVFormatContext& format, int streamIndex, const std::vector<uint8_t>& tail, juce::int64 length, int sampleRate, juce::int64 headerFrames)
{
    const double decoded = (double) length / sampleRate;
    const double stated = headerFrames > 0 ? (double) headerFrames / sampleRate : statedSeconds (format, streamIndex);
    const bool lossy = isLossyCodec (format.streams[streamIndex]->codecpar->codec_id);
    const double tolerance = lossy ? 0.1 : 1.5 / sampleRate;

    if (stated > 0.0 && decoded < stated - tolerance)
        return "truncated: it holds " + juce::String (decoded, 2) + " s of the " + juce::String (stated, 2) + " s its header states";

    if (juce::String (format.iformat->name) == "ogg" && ! oggEndsCleanly (tail))
        return "truncated: the Ogg stream ends without its last page";

    return {};
}
