#pragma once

#include <string>

struct AVStream;

/** An input's cover picture (an attached-picture stream of JPEG or PNG) as the
    METADATA_BLOCK_PICTURE comment by which Ogg Vorbis and Opus files carry pictures: a
    FLAC picture block, in base64. FFmpeg's Ogg muxer writes comments but no picture
    streams. Empty when the picture is too large to carry (over 16 MB). */
std::string metadataBlockPicture (const AVStream& picture);
