/*
 * Builds the block in memory field by field, each number as four big-endian bytes and each text
 * after its own byte count, then turns the whole into base64. The order of the appends is the
 * block's layout, so none may move. An empty string comes back for a picture without bytes, one
 * too large, or a failed encoding.
 */
#include "VorbisPicture.h"

extern "C"
{
#include <libavformat/avformat.h>
#include <libavutil/base64.h>
}

#include <cstring>
#include <vector>

namespace
{
void appendBigEndian (std::vector<uint8_t>& block, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        block.push_back ((uint8_t) (value >> shift));
}

void appendText (std::vector<uint8_t>& block, const char* text)
{
    const auto length = (uint32_t) std::strlen (text);
    appendBigEndian (block, length);
    block.insert (block.end(), text, text + length);
}
} // namespace

std::string metadataBlockPicture (const AVStream& picture)
{
    constexpr int largest = 16 << 20;
    constexpr uint32_t frontCover = 3;
    const auto& data = picture.attached_pic;

    if (data.size <= 0 || data.size > largest)
        return {};

    const auto* title = av_dict_get (picture.metadata, "title", nullptr, 0);
    std::vector<uint8_t> block;
    // The eight numbers take 32 bytes and "image/jpeg" 10, which leaves 22 for the title before
    // the block has to grow.
    block.reserve ((size_t) data.size + 64);
    appendBigEndian (block, frontCover);
    appendText (block, picture.codecpar->codec_id == AV_CODEC_ID_PNG ? "image/png" : "image/jpeg");
    appendText (block, title != nullptr ? title->value : "");
    appendBigEndian (block, (uint32_t) picture.codecpar->width);
    appendBigEndian (block, (uint32_t) picture.codecpar->height);
    appendBigEndian (block, 0); // colour depth and palette size: not stated
    appendBigEndian (block, 0);
    appendBigEndian (block, (uint32_t) data.size);
    block.insert (block.end(), data.data, data.data + data.size);

    std::string encoded ((size_t) AV_BASE64_SIZE (block.size()), '\0');

    if (av_base64_encode (encoded.data(), (int) encoded.size(), block.data(), (int) block.size()) == nullptr)
        return {};

    // AV_BASE64_SIZE counts the closing zero byte, which must not stay in the string.
    encoded.resize (std::strlen (encoded.c_str()));
    return encoded;
}
