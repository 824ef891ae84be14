// The input's tags, chapters and pictures, carried into the output where its container
// has a place for them.

#include "MetadataCopy.h"

#include "VorbisPicture.h"

#include <juce_core/juce_core.h>

#include <utility>

namespace
{
/** FFmpeg's WAV demuxer gives four of a bext chunk's fields the names of common tags,
    which its muxer does not take back: a Broadcast WAV keeps them in its bext chunk. */
void restoreBroadcastNames (AVFormatContext& format)
{
    if (juce::String (format.oformat->name) != "wav" || av_dict_get (format.metadata, "time_reference", nullptr, 0) == nullptr)
        return;

    for (const auto& [field, common] : { std::pair { "description", "comment" }, { "originator", "encoded_by" }, { "origination_date", "date" }, { "origination_time", "creation_time" } })
        if (const auto* entry = av_dict_get (format.metadata, common, nullptr, 0); entry != nullptr && av_dict_get (format.metadata, field, nullptr, 0) == nullptr)
        {
            av_dict_set (&format.metadata, field, entry->value, 0);
            av_dict_set (&format.metadata, common, nullptr, 0);
        }
}

/** Tags of the container and of its audio track, and its chapters. */
void copyTags (const AVFormatContext& from, AVFormatContext& format, AVStream& stream)
{
    av_dict_copy (&format.metadata, from.metadata, 0);
    restoreBroadcastNames (format);

    for (unsigned int i = 0; i < from.nb_streams; ++i)
    {
        const auto* source = from.streams[i];

        // Ogg keeps its comments with the audio stream; the other muxers write the
        // container's tags: both get them.
        if (source->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && source->metadata != nullptr)
        {
            av_dict_copy (&stream.metadata, source->metadata, AV_DICT_DONT_OVERWRITE);
            av_dict_copy (&format.metadata, source->metadata, AV_DICT_DONT_OVERWRITE);
        }
    }

    for (unsigned int i = 0; i < from.nb_chapters; ++i)
    {
        const auto* source = from.chapters[i];
        auto** grown = static_cast<AVChapter**> (av_realloc_array (format.chapters, format.nb_chapters + 1, sizeof (AVChapter*)));

        if (grown == nullptr)
            return;

        format.chapters = grown;
        auto* chapter = static_cast<AVChapter*> (av_mallocz (sizeof (AVChapter)));

        if (chapter == nullptr)
            return;

        chapter->id = source->id;
        chapter->time_base = source->time_base;
        chapter->start = source->start;
        chapter->end = source->end;
        av_dict_copy (&chapter->metadata, source->metadata, 0);
        format.chapters[format.nb_chapters++] = chapter;
    }
}

/** The input's cover pictures (JPEG or PNG), in the containers that hold them: MP3's
    ID3 tag, MP4 and FLAC as picture streams, Ogg as a comment. */
std::vector<CoverPicture> addCoverPictures (const AVFormatContext& from, AVFormatContext& format, AVStream& stream)
{
    std::vector<CoverPicture> pictures;
    const juce::String muxer (format.oformat->name);
    const bool asComment = muxer == "ogg" || muxer == "opus";

    if (muxer != "mp3" && muxer != "ipod" && muxer != "flac" && ! asComment)
        return pictures;

    for (unsigned int i = 0; i < from.nb_streams; ++i)
    {
        const auto* source = from.streams[i];
        const auto codecId = source->codecpar->codec_id;

        if ((source->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0 || source->attached_pic.size <= 0
            || (codecId != AV_CODEC_ID_MJPEG && codecId != AV_CODEC_ID_PNG))
            continue;

        if (asComment)
        {
            if (const auto block = metadataBlockPicture (*source); ! block.empty())
                av_dict_set (&stream.metadata, "METADATA_BLOCK_PICTURE", block.c_str(), AV_DICT_MULTIKEY);

            continue;
        }

        auto* picture = avformat_new_stream (&format, nullptr);

        if (picture == nullptr || avcodec_parameters_copy (picture->codecpar, source->codecpar) < 0)
            return pictures;

        picture->codecpar->codec_tag = 0;
        picture->disposition = AV_DISPOSITION_ATTACHED_PIC;
        picture->time_base = source->time_base;
        av_dict_copy (&picture->metadata, source->metadata, 0);
        pictures.push_back ({ picture->index, &source->attached_pic });
    }

    return pictures;
}
} // namespace

/** True when the tags hold a Broadcast WAV field, which the WAV muxer then writes as bext. */
bool holdsBroadcastFields (const AVDictionary* tags)
{
    for (const char* key : { "time_reference", "originator", "originator_reference", "origination_date", "origination_time", "coding_history", "umid" })
        if (av_dict_get (tags, key, nullptr, 0) != nullptr)
            return true;

    return false;
}

std::vector<CoverPicture> copyMetadata (const AVFormatContext& from, AVFormatContext& to, AVStream& audio)
{
    copyTags (from, to, audio);
    return addCoverPictures (from, to, audio);
}
