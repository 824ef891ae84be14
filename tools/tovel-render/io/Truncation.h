#pragma once

extern "C"
{
#include <libavformat/avformat.h>
}

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** The input's last bytes kept for the check of its end. */
constexpr size_t tailBytes = 65536;

/** The last bytes of a file, up to tailBytes; empty when it cannot be read. */
std::vector<uint8_t> tailOf (const juce::File& file);

/** The seconds the audio stream's own header states it lasts, where it states them without
    guessing from the bit rate; 0 where it does not. A video's pictures may last longer
    than its sound: only the container's length of a file of one stream counts. */
double statedSeconds (const AVFormatContext& format, int streamIndex);

/** True for the codecs that lose information (MP3, AAC, Opus, Vorbis, ...). */
bool isLossyCodec (AVCodecID id);

/** Why audio that decoded to its end is still not whole, or empty when it is: the same
    rule for a file and a stream. A lossless stream must hold every frame its header
    states (a WAV's or AIFF's as headerFrames, framesTheHeaderStates() of its first bytes,
    when they state it; else the audio stream's own length, which a video's pictures may
    outlast); a lossy one may end up to 0.1 s short, where encoders round the header's
    length. tail is the input's last bytes, for the formats whose end says whether it is
    whole (Ogg). */
juce::String truncation (const AVFormatContext& format, int streamIndex, const std::vector<uint8_t>& tail, juce::int64 length, int sampleRate, juce::int64 headerFrames);
