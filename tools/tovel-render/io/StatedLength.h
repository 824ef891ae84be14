#pragma once

#include <cstddef>
#include <cstdint>

/** The sample frames a WAV (RIFF, RF64, BW64) or AIFF header of uncompressed samples
    states its data holds, read from the first bytes of the file or stream; -1 where the
    header states none (a WAV streamed with its sizes at 0xFFFFFFFF or 0, compressed
    samples, another format, or a header that does not fit in the bytes given). FFmpeg's demuxers take a file's sizes as far as the file
    reaches and a stream's not at all, so a copy cut short would pass as whole: this is
    the length it is held to. Every size is checked against the bytes before it is used. */
int64_t framesTheHeaderStates (const uint8_t* bytes, size_t size) noexcept;
