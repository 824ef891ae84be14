// Encoding through libavcodec and muxing through libavformat, the rate and sample format
// converted by libswresample.

#include "FfmpegWriter.h"

#include "FfmpegError.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include <array>
#include <utility>
#include <vector>

namespace
{
/** The encoder's sample format closest to the processor's floats. */
AVSampleFormat sampleFormatFor (const AVCodec& codec)
{
    const std::array<AVSampleFormat, 5> preferred { AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S32P, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_S16 };

    for (auto format : preferred)
        for (const auto* f = codec.sample_fmts; f != nullptr && *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == format)
                return format;

    return codec.sample_fmts != nullptr ? codec.sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
}

/** The input's rate where the encoder takes it, else the lowest it takes above it (the
    highest when none is above). */
int sampleRateFor (const AVCodec& codec, int rate)
{
    if (codec.supported_samplerates == nullptr)
        return rate;

    int above = 0, highest = 0;

    for (const int* r = codec.supported_samplerates; *r != 0; ++r)
    {
        if (*r == rate)
            return rate;

        if (*r > rate && (above == 0 || *r < above))
            above = *r;

        highest = juce::jmax (highest, *r);
    }

    return above != 0 ? above : highest;
}
} // namespace

struct FfmpegWriter::Encoder
{
    ~Encoder()
    {
        if (format != nullptr && format->pb != nullptr)
            avio_closep (&format->pb);

        av_audio_fifo_free (fifo);
        swr_free (&resampler);
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&codec);
        avformat_free_context (format);
    }

    bool open (const EncodedType& type, const juce::File& file, int inputRate, int channelCount, int requestedBitRate, const AVFormatContext* tagsFrom, juce::String& error)
    {
        channels = channelCount;
        const auto* encoderCodec = avcodec_find_encoder_by_name (type.encoder);

        if (encoderCodec == nullptr)
            return fail (juce::String ("FFmpeg has no ") + type.encoder + " encoder here", error);

        if (avformat_alloc_output_context2 (&format, nullptr, type.muxer, nullptr) < 0 || format == nullptr)
            return fail (juce::String ("FFmpeg has no ") + type.muxer + " muxer here", error);

        codec = avcodec_alloc_context3 (encoderCodec);
        stream = avformat_new_stream (format, nullptr);

        if (codec == nullptr || stream == nullptr)
            return fail ("out of memory", error);

        codec->sample_fmt = sampleFormatFor (*encoderCodec);
        codec->sample_rate = sampleRateFor (*encoderCodec, inputRate);
        av_channel_layout_default (&codec->ch_layout, channels);
        codec->bit_rate = requestedBitRate > 0 ? requestedBitRate : type.defaultBitRate;
        codec->time_base = { 1, codec->sample_rate };
        codec->thread_count = 1;

        if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0)
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

        int result = avcodec_open2 (codec, encoderCodec, nullptr);

        if (result < 0)
            return fail ("the " + juce::String (type.encoder) + " encoder refuses " + juce::String (channels) + " channels at " + juce::String (codec->sample_rate) + " Hz (" + ffmpegErrorText (result) + ")", error);

        avcodec_parameters_from_context (stream->codecpar, codec);
        stream->time_base = codec->time_base;

        if (tagsFrom != nullptr)
        {
            copyTags (*tagsFrom);
            addCoverPictures (*tagsFrom);
        }

        if ((result = avio_open (&format->pb, file.getFullPathName().toRawUTF8(), AVIO_FLAG_WRITE)) < 0)
            return fail ("cannot be written (" + ffmpegErrorText (result) + ")", error);

        if ((result = avformat_write_header (format, nullptr)) < 0)
            return fail ("cannot be written (" + ffmpegErrorText (result) + ")", error);

        // The muxers hold the audio back until the pictures have come.
        for (auto& [index, picture] : pictures)
        {
            AVPacket* copy = av_packet_clone (picture);

            if (copy == nullptr)
                return fail ("out of memory", error);

            copy->stream_index = index;
            result = av_interleaved_write_frame (format, copy);
            av_packet_free (&copy);

            if (result < 0)
                return fail ("its cover picture cannot be written (" + ffmpegErrorText (result) + ")", error);
        }

        AVChannelLayout layout {};
        av_channel_layout_default (&layout, channels);
        result = swr_alloc_set_opts2 (&resampler, &layout, codec->sample_fmt, codec->sample_rate, &layout, AV_SAMPLE_FMT_FLTP, inputRate, 0, nullptr);
        av_channel_layout_uninit (&layout);

        if (result < 0 || swr_init (resampler) < 0)
            return fail ("the samples cannot be converted for the encoder", error);

        frameSize = codec->frame_size > 0 && (encoderCodec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) == 0 ? codec->frame_size : 1024;
        fifo = av_audio_fifo_alloc (codec->sample_fmt, channels, frameSize * 4);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        inputRateHz = inputRate;

        if (fifo == nullptr || frame == nullptr || packet == nullptr)
            return fail ("out of memory", error);

        return true;
    }

    bool fail (const juce::String& reason, juce::String& error)
    {
        error = reason;
        return false;
    }

    /** Tags of the container and of its audio track, its chapters, and a cover picture. */
    void copyTags (const AVFormatContext& from)
    {
        av_dict_copy (&format->metadata, from.metadata, 0);

        for (unsigned int i = 0; i < from.nb_streams; ++i)
        {
            const auto* source = from.streams[i];

            if (source->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && source->metadata != nullptr)
                av_dict_copy (&stream->metadata, source->metadata, AV_DICT_DONT_OVERWRITE);
        }

        for (unsigned int i = 0; i < from.nb_chapters; ++i)
        {
            const auto* source = from.chapters[i];
            auto** grown = static_cast<AVChapter**> (av_realloc_array (format->chapters, format->nb_chapters + 1, sizeof (AVChapter*)));

            if (grown == nullptr)
                return;

            format->chapters = grown;
            auto* chapter = static_cast<AVChapter*> (av_mallocz (sizeof (AVChapter)));

            if (chapter == nullptr)
                return;

            chapter->id = source->id;
            chapter->time_base = source->time_base;
            chapter->start = source->start;
            chapter->end = source->end;
            av_dict_copy (&chapter->metadata, source->metadata, 0);
            format->chapters[format->nb_chapters++] = chapter;
        }
    }

    /** The input's cover pictures (JPEG or PNG), in the containers that hold them: MP3's
        ID3 tag and MP4. FFmpeg's Ogg muxer has no place for them. */
    void addCoverPictures (const AVFormatContext& from)
    {
        const juce::String muxer (format->oformat->name);

        if (muxer != "mp3" && muxer != "ipod")
            return;

        for (unsigned int i = 0; i < from.nb_streams; ++i)
        {
            const auto* source = from.streams[i];
            const auto codecId = source->codecpar->codec_id;

            if ((source->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0 || source->attached_pic.size <= 0
                || (codecId != AV_CODEC_ID_MJPEG && codecId != AV_CODEC_ID_PNG))
                continue;

            auto* picture = avformat_new_stream (format, nullptr);

            if (picture == nullptr || avcodec_parameters_copy (picture->codecpar, source->codecpar) < 0)
                return;

            picture->codecpar->codec_tag = 0;
            picture->disposition = AV_DISPOSITION_ATTACHED_PIC;
            picture->time_base = source->time_base;
            av_dict_copy (&picture->metadata, source->metadata, 0);
            pictures.push_back ({ picture->index, &source->attached_pic });
        }
    }

    bool write (const float* const* channelData, int numFrames)
    {
        if (failed)
            return false;

        const int capacity = swr_get_out_samples (resampler, numFrames);

        if (capacity > 0 && av_audio_fifo_realloc (fifo, av_audio_fifo_size (fifo) + capacity) < 0)
            return ! (failed = true);

        // The converter writes into the fifo's own space through a frame of its format.
        uint8_t** data = nullptr;

        if (av_samples_alloc_array_and_samples (&data, nullptr, channels, juce::jmax (1, capacity), codec->sample_fmt, 0) < 0)
            return ! (failed = true);

        const int converted = swr_convert (resampler, data, capacity, const_cast<const uint8_t**> (reinterpret_cast<const uint8_t* const*> (channelData)), numFrames);
        const bool ok = converted >= 0 && (converted == 0 || av_audio_fifo_write (fifo, reinterpret_cast<void**> (data), converted) == converted);
        av_freep (&data[0]);
        av_freep (&data);

        if (! ok)
            return ! (failed = true);

        return encodeWhole (false);
    }

    /** Encodes the fifo in frames of the encoder's size; at the end also the short rest. */
    bool encodeWhole (bool atEnd)
    {
        while (! failed && (av_audio_fifo_size (fifo) >= frameSize || (atEnd && av_audio_fifo_size (fifo) > 0)))
        {
            const int n = juce::jmin (frameSize, av_audio_fifo_size (fifo));
            av_frame_unref (frame);
            frame->nb_samples = n;
            frame->format = codec->sample_fmt;
            frame->sample_rate = codec->sample_rate;
            av_channel_layout_copy (&frame->ch_layout, &codec->ch_layout);

            if (av_frame_get_buffer (frame, 0) < 0 || av_audio_fifo_read (fifo, reinterpret_cast<void**> (frame->data), n) != n)
                return ! (failed = true);

            frame->pts = samplesSent;
            samplesSent += n;

            if (! send (frame))
                return false;
        }

        return ! failed;
    }

    bool send (const AVFrame* toSend)
    {
        if (avcodec_send_frame (codec, toSend) < 0)
            return ! (failed = true);

        for (;;)
        {
            const int received = avcodec_receive_packet (codec, packet);

            if (received == AVERROR (EAGAIN) || received == AVERROR_EOF)
                return true;

            if (received < 0)
                return ! (failed = true);

            av_packet_rescale_ts (packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;

            if (av_interleaved_write_frame (format, packet) < 0)
                return ! (failed = true);
        }
    }

    bool finish()
    {
        if (failed)
            return false;

        // What the converter still holds, then the short last frame, then the encoder's own.
        const int capacity = swr_get_out_samples (resampler, 0);

        if (capacity > 0)
        {
            uint8_t** data = nullptr;

            if (av_samples_alloc_array_and_samples (&data, nullptr, channels, capacity, codec->sample_fmt, 0) < 0)
                return false;

            const int converted = swr_convert (resampler, data, capacity, nullptr, 0);
            const bool ok = converted >= 0 && (converted == 0 || av_audio_fifo_write (fifo, reinterpret_cast<void**> (data), converted) == converted);
            av_freep (&data[0]);
            av_freep (&data);

            if (! ok)
                return false;
        }

        if (! encodeWhole (true) || ! send (nullptr))
            return false;

        const bool trailerWritten = av_write_trailer (format) == 0;
        const bool streamOk = format->pb->error == 0;
        const bool closed = avio_closep (&format->pb) == 0;
        return trailerWritten && streamOk && closed;
    }

    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int channels = 0;
    int frameSize = 1024;
    int inputRateHz = 0;
    juce::int64 samplesSent = 0;
    bool failed = false;
    std::vector<std::pair<int, const AVPacket*>> pictures; // output stream, the input's packet
};

FfmpegWriter::FfmpegWriter() = default;
FfmpegWriter::~FfmpegWriter() = default;

bool FfmpegWriter::open (const EncodedType& type, const juce::File& file, double sampleRate, int channels, int bitRate, const AVFormatContext* tagsFrom, juce::String& error)
{
    encoder = std::make_unique<Encoder>();
    return encoder->open (type, file, (int) sampleRate, channels, bitRate, tagsFrom, error);
}

bool FfmpegWriter::write (const juce::AudioBuffer<float>& block, int start, int numFrames)
{
    std::array<const float*, 2> rows {};

    for (int c = 0; c < block.getNumChannels() && c < 2; ++c)
        rows[(size_t) c] = block.getReadPointer (c, start);

    return encoder != nullptr && encoder->write (rows.data(), numFrames);
}

bool FfmpegWriter::finish()
{
    return encoder != nullptr && encoder->finish();
}

int FfmpegWriter::outputRate() const noexcept
{
    return encoder != nullptr && encoder->codec != nullptr ? encoder->codec->sample_rate : 0;
}

int FfmpegWriter::bitRate() const noexcept
{
    return encoder != nullptr && encoder->codec != nullptr ? (int) encoder->codec->bit_rate : 0;
}
