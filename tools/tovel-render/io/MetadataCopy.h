#pragma once

extern "C"
{
#include <libavformat/avformat.h>
}

#include <vector>

/** A picture stream added to the output, and the input's packet to write to it once the
    header is written (the muxers hold the audio back until it has come). */
struct CoverPicture
{
    int streamIndex;
    const AVPacket* packet;
};

/** Copies into the output to, before its header is written, whatever of the input's
    metadata its container holds: the container's and the audio track's tags (a Broadcast
    WAV's bext fields under their own names), the chapters, and the JPEG or PNG cover
    pictures, as picture streams (MP3, MP4, FLAC) or as a METADATA_BLOCK_PICTURE comment
    (Ogg). audio is the output's audio stream. */
std::vector<CoverPicture> copyMetadata (const AVFormatContext& from, AVFormatContext& to, AVStream& audio);

/** True when the tags hold a Broadcast WAV field, which the WAV muxer then writes as bext. */
bool holdsBroadcastFields (const AVDictionary* tags);
