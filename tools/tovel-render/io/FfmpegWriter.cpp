// Encoding through libavcodec and muxing through libavformat, the rate and sample format
// converted by libswresample.

#include "FfmpegWriter.h"

#include "FfmpegError.h"
#include "MetadataCopy.h"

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
/** FFmpeg's PCM encoder for a WAV (little-endian) or AIFF (big-endian) file of this depth. */
const char* pcmEncoderFor (const juce::String& muxer, SampleDepth depth)
{
    const bool big = muxer == "aiff";

    if (depth.floating)
        return depth.bits == 64 ? (big ? "pcm_f64be" : "pcm_f64le") : (big ? "pcm_f32be" : "pcm_f32le");

    switch (depth.bits)
    {
        case 8: return "pcm_u8";
        case 16: return big ? "pcm_s16be" : "pcm_s16le";
        case 24: return big ? "pcm_s24be" : "pcm_s24le";
        default: return big ? "pcm_s32be" : "pcm_s32le";
    }
}

/** The encoder's sample format closest to the processor's floats; for a lossless
    encoder of several depths (FLAC, ALAC) the one that holds depth. */
AVSampleFormat sampleFormatFor (const AVCodec& codec, bool lossless, SampleDepth depth)
{
    const std::array<AVSampleFormat, 5> lossyOrder { AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S32P, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_S16 };
    const std::array<AVSampleFormat, 4> wideOrder { AV_SAMPLE_FMT_S32P, AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_S16 };
    const std::array<AVSampleFormat, 4> narrowOrder { AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S32P, AV_SAMPLE_FMT_S32 };
    const auto* begin = lossless ? (depth.bits > 16 ? wideOrder.data() : narrowOrder.data()) : lossyOrder.data();
    const auto* end = lossless ? begin + 4 : begin + lossyOrder.size();

    for (const auto* format = begin; format != end; ++format)
        for (const auto* f = codec.sample_fmts; f != nullptr && *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == *format)
                return *format;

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

int writeToStream (void* out, uint8_t* data, int size)
{
    auto& stream = *static_cast<std::ostream*> (out);
    stream.write (reinterpret_cast<const char*> (data), size);
    return stream.good() ? size : AVERROR (EIO);
}
} // namespace

struct FfmpegWriter::Encoder
{
    ~Encoder()
    {
        closeOutput();
        av_freep (&converted);
        av_audio_fifo_free (fifo);
        swr_free (&resampler);
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&codec);
        avformat_free_context (format);
    }

    bool open (const EncodedType& type, SampleDepth depth, const juce::File& file, std::ostream* out, int inputRate, int channelCount, int requestedBitRate, const AVFormatContext* tagsFrom, juce::String& error)
    {
        channels = channelCount;
        const char* encoderName = type.encoder != nullptr ? type.encoder : pcmEncoderFor (type.muxer, depth);
        const auto* encoderCodec = avcodec_find_encoder_by_name (encoderName);

        if (encoderCodec == nullptr)
            return fail (juce::String ("FFmpeg has no ") + encoderName + " encoder here", error);

        if (avformat_alloc_output_context2 (&format, nullptr, type.muxer, nullptr) < 0 || format == nullptr)
            return fail (juce::String ("FFmpeg has no ") + type.muxer + " muxer here", error);

        stream = avformat_new_stream (format, nullptr);

        if (stream == nullptr)
            return fail ("out of memory", error);

        // The type's default bit rate, where the encoder takes it at this rate and channel
        // count; else the nearest below it that it takes (Vorbis at low rates, say).
        int result = 0;

        for (const int bitRate : bitRatesToTry (type, requestedBitRate))
            if ((result = openCodec (*encoderCodec, type, depth, inputRate, bitRate)) >= 0)
                break;

        if (result < 0)
        {
            const auto bitRate = type.lossy() ? " and " + juce::String ((requestedBitRate > 0 ? requestedBitRate : type.defaultBitRate) / 1000) + " kb/s" : juce::String();
            return fail ("the " + juce::String (encoderName) + " encoder refuses " + juce::String (channels) + " channels at " + juce::String (sampleRateFor (*encoderCodec, inputRate)) + " Hz"
                             + bitRate + " (" + ffmpegErrorText (result) + ")",
                         error);
        }

        avcodec_parameters_from_context (stream->codecpar, codec);
        stream->time_base = codec->time_base;

        if (tagsFrom != nullptr)
            pictures = copyMetadata (*tagsFrom, *format, *stream);

        if ((result = openOutput (file, out)) < 0 || (result = writeHeader (type)) < 0)
            return fail ("cannot be written (" + ffmpegErrorText (result) + ")", error);

        if ((result = writePictures()) < 0)
            return fail ("its cover picture cannot be written (" + ffmpegErrorText (result) + ")", error);

        return openConverter (*encoderCodec, inputRate, error);
    }

    /** The container's header: a WAV file longer than 4 GB becomes RF64 when it is
        finished (in the room its JUNK chunk keeps), a stream keeps its sizes at
        0xFFFFFFFF, and the Broadcast WAV fields of the input are written as bext. */
    int writeHeader (const EncodedType& type)
    {
        AVDictionary* muxerOptions = nullptr;

        if (juce::String (type.muxer) == "wav")
        {
            av_dict_set (&muxerOptions, "rf64", "auto", 0);

            if (holdsBroadcastFields (format->metadata))
                av_dict_set (&muxerOptions, "write_bext", "1", 0);
        }

        const int result = avformat_write_header (format, &muxerOptions);
        av_dict_free (&muxerOptions);
        return result;
    }

    /** The cover pictures, which the muxers wait for before they write any audio. */
    int writePictures()
    {
        for (const auto& picture : pictures)
        {
            AVPacket* copy = av_packet_clone (picture.packet);

            if (copy == nullptr)
                return AVERROR (ENOMEM);

            copy->stream_index = picture.streamIndex;
            const int result = av_interleaved_write_frame (format, copy);
            av_packet_free (&copy);

            if (result < 0)
                return result;
        }

        return 0;
    }

    /** The conversion of the ride's floats to the encoder's samples, and the frames they
        are handed over in: the encoder's own size, or 4096 for one that takes any (PCM). */
    bool openConverter (const AVCodec& encoderCodec, int inputRate, juce::String& error)
    {
        AVChannelLayout layout {};
        av_channel_layout_default (&layout, channels);
        const int result = swr_alloc_set_opts2 (&resampler, &layout, codec->sample_fmt, codec->sample_rate, &layout, AV_SAMPLE_FMT_FLTP, inputRate, 0, nullptr);
        av_channel_layout_uninit (&layout);

        if (result < 0 || swr_init (resampler) < 0)
            return fail ("the samples cannot be converted for the encoder", error);

        frameSize = codec->frame_size > 0 && (encoderCodec.capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) == 0 ? codec->frame_size : 4096;
        fifo = av_audio_fifo_alloc (codec->sample_fmt, channels, frameSize * 4);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        inputRateHz = inputRate;

        if (fifo == nullptr || frame == nullptr || packet == nullptr)
            return fail ("out of memory", error);

        return true;
    }

    /** A bit rate asked for is tried alone; the default, then the common rates below it. */
    static std::vector<int> bitRatesToTry (const EncodedType& type, int requestedBitRate)
    {
        if (! type.lossy() || requestedBitRate > 0)
            return { requestedBitRate };

        std::vector<int> rates { type.defaultBitRate };

        for (const int rate : { 128000, 112000, 96000, 80000, 64000, 56000, 48000, 40000, 32000, 24000, 16000 })
            if (rate < type.defaultBitRate)
                rates.push_back (rate);

        return rates;
    }

    /** A fresh encoder context opened for these settings: FFmpeg's or an error code. */
    int openCodec (const AVCodec& encoderCodec, const EncodedType& type, SampleDepth depth, int inputRate, int bitRate)
    {
        avcodec_free_context (&codec);

        if ((codec = avcodec_alloc_context3 (&encoderCodec)) == nullptr)
            return AVERROR (ENOMEM);

        codec->sample_fmt = sampleFormatFor (encoderCodec, ! type.lossy(), depth);
        codec->sample_rate = sampleRateFor (encoderCodec, inputRate);
        av_channel_layout_default (&codec->ch_layout, channels);

        if (type.lossy())
            codec->bit_rate = bitRate;
        else if (type.encoder != nullptr)
            codec->bits_per_raw_sample = depth.bits; // FLAC and ALAC hold 24 bits in 32-bit samples

        codec->time_base = { 1, codec->sample_rate };
        codec->thread_count = 1;

        if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0)
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

        return avcodec_open2 (codec, &encoderCodec, nullptr);
    }

    /** The file, or a stream through out: written as it comes, never seeked. */
    int openOutput (const juce::File& file, std::ostream* out)
    {
        if (out == nullptr)
            return avio_open (&format->pb, file.getFullPathName().toRawUTF8(), AVIO_FLAG_WRITE);

        constexpr int bufferSize = 1 << 16;
        auto* buffer = static_cast<unsigned char*> (av_malloc (bufferSize));
        format->pb = buffer != nullptr ? avio_alloc_context (buffer, bufferSize, 1, out, nullptr, writeToStream, nullptr) : nullptr;

        if (format->pb == nullptr)
        {
            av_free (buffer);
            return AVERROR (ENOMEM);
        }

        stream_ = out;
        return 0;
    }

    bool fail (const juce::String& reason, juce::String& error)
    {
        error = reason;
        return false;
    }

    bool write (const float* const* channelData, int numFrames)
    {
        if (failed)
            return false;

        const int capacity = swr_get_out_samples (resampler, numFrames);

        if (capacity > convertedCapacity)
        {
            av_freep (&converted);
            convertedCapacity = 0;

            if (av_samples_alloc (convertedRows, nullptr, channels, capacity, codec->sample_fmt, 0) < 0)
                return fails (AVERROR (ENOMEM));

            converted = convertedRows[0];
            convertedCapacity = capacity;
        }

        const int count = swr_convert (resampler, convertedRows, capacity, const_cast<const uint8_t**> (reinterpret_cast<const uint8_t* const*> (channelData)), numFrames);

        if (count < 0)
            return fails (count);

        if (count > 0 && av_audio_fifo_write (fifo, reinterpret_cast<void**> (convertedRows), count) != count)
            return fails (AVERROR (ENOMEM));

        if (! encodeWhole (false))
            return false;

        // A stream hands each piece on at once, to be played or piped on as it comes.
        if (stream_ != nullptr)
        {
            avio_flush (format->pb);
            stream_->flush();

            if (format->pb->error < 0)
                return fails (format->pb->error);
        }

        return true;
    }

    bool fails (int code)
    {
        errorCode = code;
        failed = true;
        return false;
    }

    /** The file's context closed, or a stream's freed (its stream stays the caller's):
        false when what was still buffered could not be written. */
    bool closeOutput()
    {
        if (format == nullptr || format->pb == nullptr)
            return true;

        if (stream_ == nullptr)
        {
            const int result = avio_closep (&format->pb);
            return result >= 0 || fails (result);
        }

        avio_flush (format->pb);
        const int result = format->pb->error;
        av_freep (&format->pb->buffer);
        avio_context_free (&format->pb);
        stream_->flush();
        return (result >= 0 && stream_->good()) || fails (result < 0 ? result : AVERROR (EIO));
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
                return fails (AVERROR (ENOMEM));

            frame->pts = samplesSent;
            samplesSent += n;

            if (! send (frame))
                return false;
        }

        return ! failed;
    }

    bool send (const AVFrame* toSend)
    {
        if (const int sent = avcodec_send_frame (codec, toSend); sent < 0)
            return fails (sent);

        for (;;)
        {
            const int received = avcodec_receive_packet (codec, packet);

            if (received == AVERROR (EAGAIN) || received == AVERROR_EOF)
                return true;

            if (received < 0)
                return fails (received);

            av_packet_rescale_ts (packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;

            if (const int written = av_interleaved_write_frame (format, packet); written < 0)
                return fails (written);
        }
    }

    bool finish()
    {
        if (failed)
            return false;

        // What the converter still holds, then the short last frame, then the encoder's own.
        if (swr_get_out_samples (resampler, 0) > 0 && ! write (nullptr, 0))
            return false;

        if (! encodeWhole (true) || ! send (nullptr))
            return false;

        const int trailer = av_write_trailer (format);

        if (trailer < 0)
            return fails (trailer);

        if (format->pb->error < 0)
            return fails (format->pb->error);

        return closeOutput();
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
    int errorCode = 0;
    std::ostream* stream_ = nullptr; // the output when it is a stream
    uint8_t* converted = nullptr;    // the converter's output, reused
    uint8_t* convertedRows[8] = {};
    int convertedCapacity = 0;
    std::vector<CoverPicture> pictures;
};

FfmpegWriter::FfmpegWriter() = default;
FfmpegWriter::~FfmpegWriter() = default;

bool FfmpegWriter::open (const EncodedType& type, SampleDepth depth, const juce::File& file, double sampleRate, int channels, int bitRate, const AVFormatContext* tagsFrom, juce::String& error)
{
    routeFfmpegLogs();
    encoder = std::make_unique<Encoder>();
    return encoder->open (type, depth, file, nullptr, (int) sampleRate, channels, bitRate, tagsFrom, error);
}

bool FfmpegWriter::openStream (const EncodedType& type, SampleDepth depth, std::ostream& out, double sampleRate, int channels, const AVFormatContext* tagsFrom, juce::String& error)
{
    routeFfmpegLogs();
    encoder = std::make_unique<Encoder>();
    return encoder->open (type, depth, {}, &out, (int) sampleRate, channels, 0, tagsFrom, error);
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

juce::String FfmpegWriter::failure() const
{
    if (encoder == nullptr || encoder->errorCode == 0)
        return "cannot be written";

    if (encoder->errorCode == AVERROR (ENOSPC))
        return "cannot be written: the disk is full";

    return "cannot be written (" + ffmpegErrorText (encoder->errorCode) + ")";
}

int FfmpegWriter::outputRate() const noexcept
{
    return encoder != nullptr && encoder->codec != nullptr ? encoder->codec->sample_rate : 0;
}

int FfmpegWriter::bitRate() const noexcept
{
    return encoder != nullptr && encoder->codec != nullptr ? (int) encoder->codec->bit_rate : 0;
}
