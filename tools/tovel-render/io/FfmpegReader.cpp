// Decoding through libavformat and libavcodec, converted by libswresample to the float
// samples the processor takes, at the file's own rate.

#include "FfmpegReader.h"

#include "FfmpegError.h"
#include "StatedLength.h"
#include "Truncation.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cstring>
#include <vector>

namespace
{
/** Set by the log callback when a demuxer or decoder on this thread reports an error it
    recovers from by itself (an Ogg page with a bad checksum is skipped, say). */
thread_local bool damageLogged = false;

/** True when a log line comes from an encoder or muxer: a writer's, not the reading's. */
bool loggedByAWriter (void* context)
{
    const auto* logClass = context != nullptr ? *static_cast<const AVClass* const*> (context) : nullptr;

    if (logClass == nullptr)
        return false;

    const auto category = logClass->get_category != nullptr ? logClass->get_category (context) : logClass->category;
    return category == AV_CLASS_CATEGORY_ENCODER || category == AV_CLASS_CATEGORY_MUXER;
}

/** FFmpeg's own log lines never reach standard error: the tool says what went wrong in
    its own one-line messages. An error logged while reading is noted as damage. */
extern "C" void noteLoggedErrors (void* context, int level, const char*, va_list)
{
    if (level <= AV_LOG_ERROR && ! loggedByAWriter (context))
        damageLogged = true;
}

/** How the samples are stored, for an output that keeps the input's depth: PCM's own,
    FLAC's and ALAC's 16 or 24 bits; 32-bit float for every other codec. */
SampleDepth sourceDepthOf (AVCodecID codec, int rawBits)
{
    struct Depth
    {
        AVCodecID codec;
        SampleDepth depth;
    };

    static constexpr Depth pcmDepths[] = {
        { AV_CODEC_ID_PCM_U8, { 8, false } },
        { AV_CODEC_ID_PCM_S16LE, { 16, false } },
        { AV_CODEC_ID_PCM_S16BE, { 16, false } },
        { AV_CODEC_ID_PCM_S24LE, { 24, false } },
        { AV_CODEC_ID_PCM_S24BE, { 24, false } },
        { AV_CODEC_ID_PCM_S32LE, { 32, false } },
        { AV_CODEC_ID_PCM_S32BE, { 32, false } },
        { AV_CODEC_ID_PCM_F32LE, { 32, true } },
        { AV_CODEC_ID_PCM_F32BE, { 32, true } },
        { AV_CODEC_ID_PCM_F64LE, { 64, true } },
        { AV_CODEC_ID_PCM_F64BE, { 64, true } },
    };

    for (const auto& entry : pcmDepths)
        if (codec == entry.codec)
            return entry.depth;

    if (codec == AV_CODEC_ID_FLAC || codec == AV_CODEC_ID_ALAC)
        return { rawBits > 16 ? 24 : 16, false };

    return {};
}

/** A header that calls its samples floats of a width no WAV holds: an integer file
    whose format tag was written wrong, whose samples would be read as noise. */
juce::String implausibleFloat (const AVCodecParameters& parameters)
{
    constexpr unsigned int ieeeFloatTag = 3;
    const bool floatTag = parameters.codec_id == AV_CODEC_ID_PCM_F16LE || parameters.codec_id == AV_CODEC_ID_PCM_F24LE
                          || (parameters.codec_id == AV_CODEC_ID_NONE && parameters.codec_tag == ieeeFloatTag);

    if (! floatTag)
        return {};

    return "its header says " + juce::String (parameters.bits_per_coded_sample) + "-bit float samples, which no WAV holds (an integer file with a wrong format tag?)";
}

void silence (int* const* destChannels, int numDestChannels, int offset, int count)
{
    for (int c = 0; c < numDestChannels; ++c)
        if (destChannels[c] != nullptr && count > 0)
            std::memset (reinterpret_cast<float*> (destChannels[c]) + offset, 0, sizeof (float) * (size_t) count);
}

} // namespace

void routeFfmpegLogs()
{
    av_log_set_callback (noteLoggedErrors);
}

/** One open decoding run from the start of the file, and the decoded frames not yet read. */
struct FfmpegReader::Decoder
{
    ~Decoder()
    {
        swr_free (&resampler);
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&codec);
        avformat_close_input (&format);

        // A stream's reading context is the caller's to free, with its buffer.
        if (io != nullptr)
            av_freep (&io->buffer);

        avio_context_free (&io);
    }

    bool open (const juce::File& file, juce::String& error)
    {
        juce::FileInputStream start (file);

        if (start.openedOk())
        {
            head.resize (headBytes);
            head.resize ((size_t) juce::jmax (0, start.read (head.data(), (int) headBytes)));
        }

        return open (file.getFullPathName().toRawUTF8(), error);
    }

    /** A stream read through source, from its current position on. */
    bool open (juce::InputStream& source, juce::String& error)
    {
        constexpr int bufferSize = 1 << 16;
        auto* buffer = static_cast<unsigned char*> (av_malloc (bufferSize));
        io = buffer != nullptr ? avio_alloc_context (buffer, bufferSize, 0, this, readFromStream, nullptr, nullptr) : nullptr;
        format = io != nullptr ? avformat_alloc_context() : nullptr;

        if (format == nullptr)
        {
            if (io == nullptr)
                av_free (buffer);

            return fail ("cannot be read (out of memory)", error);
        }

        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        source_ = &source;
        capturingHead = true;
        return open ("", error);
    }

    /** Reads for the demuxer, keeping the stream's first bytes for its header's length. */
    static int readFromStream (void* opaque, uint8_t* destination, int size)
    {
        auto& decoder = *static_cast<Decoder*> (opaque);
        const int count = decoder.source_->read (destination, size);

        if (decoder.capturingHead && count > 0 && decoder.head.size() < headBytes)
            decoder.head.insert (decoder.head.end(), destination, destination + juce::jmin ((size_t) count, headBytes - decoder.head.size()));

        if (count > 0)
            decoder.keepTail (destination, (size_t) count);

        return count > 0 ? count : AVERROR_EOF;
    }

    bool open (const char* url, juce::String& error)
    {
        // Checksums are checked and a broken page or packet is an error: the demuxers
        // skip them otherwise, and the ride would jump over the gap.
        AVDictionary* options = nullptr;
        av_dict_set (&options, "err_detect", "crccheck+bitstream+buffer+explode", 0);
        // The WAV and AIFF demuxers hand PCM on in packets of 4 KB unless told otherwise;
        // larger ones cost fewer calls per second of audio.
        av_dict_set (&options, "max_size", "65536", 0);
        int result = avformat_open_input (&format, url, nullptr, &options);
        av_dict_free (&options);

        if (result < 0)
            return fail ("not a readable audio file (unknown format or damaged)", error);

        if ((result = avformat_find_stream_info (format, nullptr)) < 0)
            return fail ("its streams cannot be read (" + ffmpegErrorText (result) + ")", error);

        headerFrames = framesTheHeaderStates (head.data(), head.size());
        capturingHead = false;
        head = {};

        for (unsigned int i = 0; i < format->nb_streams; ++i)
            if (const auto refusal = implausibleFloat (*format->streams[i]->codecpar); refusal.isNotEmpty())
                return fail (refusal, error);

        const AVCodec* decoderCodec = nullptr;
        streamIndex = av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoderCodec, 0);

        if (streamIndex == AVERROR_STREAM_NOT_FOUND)
            return fail ("holds no audio track", error);

        if (streamIndex < 0 || decoderCodec == nullptr)
            return fail ("its audio codec cannot be decoded here", error);

        // Every other stream is skipped by the demuxer: a video file's pictures are never read.
        for (unsigned int i = 0; i < format->nb_streams; ++i)
            if ((int) i != streamIndex)
                format->streams[i]->discard = AVDISCARD_ALL;

        const auto* parameters = format->streams[streamIndex]->codecpar;
        codec = avcodec_alloc_context3 (decoderCodec);

        if (codec == nullptr || avcodec_parameters_to_context (codec, parameters) < 0)
            return fail ("its audio codec cannot be set up", error);

        // A damaged frame is an error, not a stretch of silence in the middle of the ride.
        codec->err_recognition |= AV_EF_EXPLODE | AV_EF_CRCCHECK;
        codec->thread_count = 1;

        if ((result = avcodec_open2 (codec, decoderCodec, nullptr)) < 0)
            return fail ("its audio codec cannot be opened (" + ffmpegErrorText (result) + ")", error);

        channels = codec->ch_layout.nb_channels;
        sampleRate = codec->sample_rate;
        packet = av_packet_alloc();
        frame = av_frame_alloc();

        if (channels < 1 || sampleRate <= 0 || packet == nullptr || frame == nullptr)
            return fail ("its audio stream states no channels or rate", error);

        return true;
    }

    bool fail (const juce::String& reason, juce::String& error)
    {
        error = reason;
        return false;
    }

    /** The frames from position on, appended to the queue: false at the end of the file,
        and with error set when the file is damaged. */
    bool decodeMore (juce::String& error)
    {
        for (;;)
        {
            const int received = avcodec_receive_frame (codec, frame);

            if (received == 0)
            {
                const bool converted = convert (error);
                av_frame_unref (frame);
                return converted;
            }

            if (received == AVERROR_EOF)
                return false;

            if (received != AVERROR (EAGAIN))
                return damaged (received, error);

            if (flushed)
                return false;

            const int read = av_read_frame (format, packet);

            if (read == AVERROR_EOF)
            {
                flushed = true;
                avcodec_send_packet (codec, nullptr);
                continue;
            }

            if (read < 0)
                return damaged (read, error);

            if (packet->stream_index == streamIndex)
            {
                const int sent = avcodec_send_packet (codec, packet);
                av_packet_unref (packet);

                if (sent < 0 && sent != AVERROR (EAGAIN))
                    return damaged (sent, error);
            }
            else
            {
                av_packet_unref (packet);
            }
        }
    }

    bool damaged (int code, juce::String& error)
    {
        // Where the good audio ends: every frame decoded so far, read or not. A lossless
        // file's partial last frame at the end of the data is the mark of a copy cut short.
        const auto decoded = queueStart + (juce::int64) (queue.empty() ? 0 : queue[0].size());

        if (! isLossyCodec (codec->codec_id) && avio_feof (format->pb) && (error = truncation (*format, streamIndex, {}, decoded, sampleRate, headerFrames)).isNotEmpty())
            return false;

        error = "damaged at " + juce::String ((double) decoded / sampleRate, 2) + " s (" + ffmpegErrorText (code) + ")";
        return false;
    }

    bool convert (juce::String& error)
    {
        if (frame->ch_layout.nb_channels != channels || frame->sample_rate != sampleRate)
        {
            error = "changes its channels or rate part-way";
            return false;
        }

        if (resampler == nullptr)
        {
            // The same rate and channels in and out: only the sample format is converted.
            AVChannelLayout layout {};

            if (av_channel_layout_copy (&layout, &frame->ch_layout) < 0 || layout.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default (&layout, channels);

            const int result = swr_alloc_set_opts2 (&resampler, &layout, AV_SAMPLE_FMT_FLTP, sampleRate, &layout, (AVSampleFormat) frame->format, sampleRate, 0, nullptr);
            av_channel_layout_uninit (&layout);

            if (result < 0 || swr_init (resampler) < 0)
            {
                error = "its samples cannot be converted";
                return false;
            }
        }

        if (fitsTheTarget())
            return convertIntoTheTarget (error);

        compactQueue();
        const auto offset = queue[0].size();

        for (auto& row : queue)
            row.resize (offset + (size_t) frame->nb_samples);

        uint8_t* rows[8] = {};

        for (int c = 0; c < channels && c < 8; ++c)
            rows[c] = reinterpret_cast<uint8_t*> (queue[(size_t) c].data() + offset);

        const int converted = swr_convert (resampler, rows, frame->nb_samples, const_cast<const uint8_t**> (frame->extended_data), frame->nb_samples);

        if (converted < 0)
        {
            error = "its samples cannot be converted";
            return false;
        }

        for (auto& row : queue)
            row.resize (offset + (size_t) converted);

        return true;
    }

    /** Drops what was read from the front of the queue. */
    void compactQueue()
    {
        if (queue.empty())
            queue.resize ((size_t) channels);

        if (queueRead == 0)
            return;

        for (auto& row : queue)
            row.erase (row.begin(), row.begin() + (std::ptrdiff_t) queueRead);

        queueStart += (juce::int64) queueRead;
        queueRead = 0;
    }

    size_t queued() const { return queue.empty() ? 0 : queue[0].size() - queueRead; }

    /** Where a read wants its frames: a frame decoded while nothing is queued, that fits,
        is converted straight into it rather than through the queue. */
    struct Target
    {
        int* const* channels;
        int numChannels;
        int offset;
        int room;
        int written = 0;
    };

    bool fitsTheTarget() const
    {
        if (target == nullptr || queued() != 0 || target->numChannels != channels || frame->nb_samples > target->room - target->written)
            return false;

        for (int c = 0; c < channels; ++c)
            if (target->channels[c] == nullptr)
                return false;

        return true;
    }

    bool convertIntoTheTarget (juce::String& error)
    {
        compactQueue();
        uint8_t* rows[8] = {};

        for (int c = 0; c < channels && c < 8; ++c)
            rows[c] = reinterpret_cast<uint8_t*> (reinterpret_cast<float*> (target->channels[c]) + target->offset + target->written);

        const int converted = swr_convert (resampler, rows, frame->nb_samples, const_cast<const uint8_t**> (frame->extended_data), frame->nb_samples);

        if (converted < 0)
        {
            error = "its samples cannot be converted";
            return false;
        }

        target->written += converted;
        queueStart += converted;
        return true;
    }

    /** decodeMore(), converting into target where the frame fits it. */
    bool decodeMoreInto (Target& into, juce::String& error)
    {
        target = &into;
        const bool more = decodeMore (error);
        target = nullptr;
        return more;
    }

    /** Up to count queued frames into the destinations from frame offset: how many. */
    int take (int* const* destChannels, int numDestChannels, int offset, int count)
    {
        const int n = (int) juce::jmin ((juce::int64) count, (juce::int64) queued());

        // A frame converted straight into the read's buffer leaves the queue empty, and
        // an empty queue's data may be null, which memcpy must never be given.
        if (n <= 0)
            return 0;

        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                std::memcpy (reinterpret_cast<float*> (destChannels[c]) + offset, queue[(size_t) juce::jmin (c, channels - 1)].data() + queueRead,
                             sizeof (float) * (size_t) n);

        queueRead += (size_t) n;
        return n;
    }

    Target* target = nullptr;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr; // a stream's
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    /** The last bytes read from a stream, for the check of its end. */
    void keepTail (const uint8_t* bytes, size_t count)
    {
        if (count >= tailBytes)
        {
            tail.assign (bytes + count - tailBytes, bytes + count);
            return;
        }

        if (tail.size() + count > 2 * tailBytes)
            tail.erase (tail.begin(), tail.end() - (std::ptrdiff_t) (tailBytes - count));

        tail.insert (tail.end(), bytes, bytes + count);
    }

    /** The input's last 64 KB: a stream's as read, a file's from the file. */
    std::vector<uint8_t> lastBytes (const juce::File& file) const
    {
        if (source_ == nullptr)
            return tailOf (file);

        return { tail.end() - (std::ptrdiff_t) juce::jmin (tail.size(), tailBytes), tail.end() };
    }

    static constexpr size_t headBytes = 1 << 16;
    std::vector<uint8_t> tail;            // a stream's last bytes
    std::vector<uint8_t> head;            // the first bytes, until the header is read
    bool capturingHead = false;           // a stream's, as they pass
    juce::InputStream* source_ = nullptr; // a stream's
    juce::int64 headerFrames = -1;        // what a WAV's or AIFF's header states
    int streamIndex = -1;
    int channels = 0;
    int sampleRate = 0;
    bool flushed = false;

    std::vector<std::vector<float>> queue; // one row per channel
    size_t queueRead = 0;                  // frames of the rows already read
    juce::int64 queueStart = 0;            // file position of the rows' first frame
};

FfmpegReader::FfmpegReader() : juce::AudioFormatReader (nullptr, "FFmpeg") {}

FfmpegReader::~FfmpegReader() = default;

const AVFormatContext* FfmpegReader::container() const noexcept
{
    return decoder != nullptr ? decoder->format : nullptr;
}

void FfmpegReader::describe (const Decoder& opened)
{
    const auto* audio = opened.format->streams[opened.streamIndex];
    containerName = opened.format->iformat->name;
    codecName = avcodec_get_name (audio->codecpar->codec_id);
    bitRate = audio->codecpar->bit_rate > 0 ? audio->codecpar->bit_rate : opened.format->bit_rate;
    lossy = isLossyCodec (audio->codecpar->codec_id);
    sampleRate = opened.sampleRate;
    numChannels = (unsigned int) opened.channels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    sourceDepth = sourceDepthOf (audio->codecpar->codec_id, juce::jmax (audio->codecpar->bits_per_raw_sample, opened.codec->bits_per_raw_sample));
}

std::unique_ptr<FfmpegReader> FfmpegReader::open (const juce::File& file, juce::String& error)
{
    routeFfmpegLogs();
    std::unique_ptr<FfmpegReader> reader (new FfmpegReader());
    reader->file = file;
    reader->name = file.getFullPathName();
    auto counting = std::make_unique<Decoder>();
    const auto& name = reader->name;

    if (! counting->open (file, error))
    {
        error = name + ": " + error;
        return nullptr;
    }

    // The length is what the decoder delivers; one decoding run counts it and proves
    // every frame decodable.
    juce::int64 length = 0;
    damageLogged = false;

    while (counting->decodeMore (error) && ! damageLogged)
    {
        length += (juce::int64) counting->queued();
        counting->queueRead = counting->queue[0].size();
        counting->compactQueue();
    }

    if (error.isEmpty() && damageLogged)
        error = "damaged at " + juce::String ((double) length / counting->sampleRate, 2) + " s (a broken page or frame)";

    if (error.isEmpty())
        error = truncation (*counting->format, counting->streamIndex, counting->lastBytes (file), length, counting->sampleRate, counting->headerFrames);

    if (error.isNotEmpty())
    {
        error = name + ": " + error;
        return nullptr;
    }

    reader->describe (*counting);
    reader->lengthInSamples = length;

    if (! reader->restart())
    {
        error = name + ": cannot be opened a second time";
        return nullptr;
    }

    return reader;
}

std::unique_ptr<FfmpegReader> FfmpegReader::openUncounted (const juce::File& file, juce::String& error)
{
    routeFfmpegLogs();
    std::unique_ptr<FfmpegReader> reader (new FfmpegReader());
    reader->file = file;
    reader->name = file.getFullPathName();
    reader->decoder = std::make_unique<Decoder>();

    if (! reader->decoder->open (file, error))
    {
        error = file.getFullPathName() + ": " + error;
        return nullptr;
    }

    reader->describe (*reader->decoder);
    reader->lengthInSamples = unknownLength;
    damageLogged = false;
    return reader;
}

bool FfmpegReader::settleLength (juce::String& error)
{
    jassert (lengthInSamples == unknownLength && ended);
    error = endedAt == 0 ? juce::String ("holds no audio") : truncation (*decoder->format, decoder->streamIndex, decoder->lastBytes (file), endedAt, (int) sampleRate, decoder->headerFrames);

    if (error.isNotEmpty())
    {
        error = name + ": " + error;
        return false;
    }

    // From here on a file's reader is the one open() makes: reads start the decoding
    // again where they go back. A stream's stays one to be read once.
    if (stream == nullptr)
        lengthInSamples = endedAt;

    return true;
}

FfmpegReader* FfmpegReader::findingItsLength (juce::AudioFormatReader& reader)
{
    auto* decoded = dynamic_cast<FfmpegReader*> (&reader);
    return decoded != nullptr && decoded->lengthInSamples == unknownLength ? decoded : nullptr;
}

juce::int64 FfmpegReader::statedLength() const noexcept
{
    if (decoder == nullptr || decoder->format == nullptr)
        return 0;

    if (decoder->headerFrames > 0)
        return decoder->headerFrames;

    return (juce::int64) (statedSeconds (*decoder->format, decoder->streamIndex) * sampleRate);
}

std::unique_ptr<FfmpegReader> FfmpegReader::openStream (juce::InputStream& source, const juce::String& name, juce::String& error)
{
    routeFfmpegLogs();
    std::unique_ptr<FfmpegReader> reader (new FfmpegReader());
    reader->stream = &source;
    reader->name = name;
    reader->decoder = std::make_unique<Decoder>();

    if (! reader->decoder->open (source, error))
    {
        error = name + ": " + error;
        return nullptr;
    }

    reader->describe (*reader->decoder);
    reader->lengthInSamples = unknownLength;
    damageLogged = false;
    return reader;
}

bool FfmpegReader::needsAFile (const void* firstBytes, size_t size)
{
    // The prober reads past the bytes it is given: they are copied with its padding.
    std::vector<unsigned char> padded (size + AVPROBE_PADDING_SIZE, 0);
    std::memcpy (padded.data(), firstBytes, size);
    AVProbeData probe {};
    probe.filename = "";
    probe.buf = padded.data();
    probe.buf_size = (int) size;
    const auto* found = av_probe_input_format (&probe, 1);
    const auto name = juce::String (found != nullptr ? found->name : "");

    // A tag in front can hide the format from the prober: ID3v2 is MP3's.
    return name.contains ("mp4") || name == "mp3" || (size >= 3 && std::memcmp (firstBytes, "ID3", 3) == 0);
}

bool FfmpegReader::restart()
{
    juce::String error;
    decoder = std::make_unique<Decoder>();
    damageLogged = false;
    return decoder->open (file, error);
}

bool FfmpegReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples)
{
    if (stream != nullptr || lengthInSamples == unknownLength)
        return readStream (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);

    if (decoder == nullptr || startSampleInFile < decoder->queueStart + (juce::int64) decoder->queueRead)
        if (! restart())
            return false;

    auto& d = *decoder;
    juce::String error;

    // Frames before the start asked for are decoded and dropped.
    for (;;)
    {
        const auto position = d.queueStart + (juce::int64) d.queueRead;
        d.queueRead += (size_t) juce::jmin ((juce::int64) d.queued(), startSampleInFile - position);

        if (d.queueStart + (juce::int64) d.queueRead == startSampleInFile || ! d.decodeMore (error))
            break;
    }

    int done = 0;

    while (done < numSamples)
    {
        if (d.queued() == 0)
        {
            Decoder::Target into { destChannels, numDestChannels, startOffsetInDestBuffer + done, numSamples - done };
            const bool more = d.decodeMoreInto (into, error);
            done += into.written;

            if (! more)
                break;
        }

        done += d.take (destChannels, numDestChannels, startOffsetInDestBuffer + done, numSamples - done);
    }

    // Past the end the file reads as silence, as any AudioFormatReader's does.
    silence (destChannels, numDestChannels, startOffsetInDestBuffer + done, numSamples - done);

    return error.isEmpty() && done == numSamples;
}

bool FfmpegReader::readStream (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples)
{
    // A file opened uncounted is read again from its start for each pass over it.
    if (stream == nullptr && startSampleInFile == 0 && decoder->queueStart + (juce::int64) decoder->queueRead != 0)
    {
        if (! restart())
        {
            streamError = "cannot be opened a second time";
            return false;
        }

        ended = false;
        endedAt = 0;
    }

    auto& d = *decoder;
    int done = 0;

    // A stream cannot go back: frames are asked for in order, each once.
    if (streamError.isNotEmpty() || startSampleInFile != d.queueStart + (juce::int64) d.queueRead)
    {
        streamError = streamError.isNotEmpty() ? streamError : juce::String ("read out of order");
        return false;
    }

    while (done < numSamples && ! ended)
    {
        if (d.queued() == 0)
        {
            juce::String error;
            Decoder::Target into { destChannels, numDestChannels, startOffsetInDestBuffer + done, numSamples - done };
            const bool more = d.decodeMoreInto (into, error) && ! damageLogged;
            done += into.written;

            if (error.isEmpty() && damageLogged)
                error = "damaged at " + juce::String ((double) (d.queueStart + (juce::int64) d.queueRead) / d.sampleRate, 2) + " s (a broken page or frame)";

            if (error.isNotEmpty())
            {
                streamError = error;
                return false;
            }

            if (! more)
            {
                ended = true;
                endedAt = d.queueStart + (juce::int64) d.queueRead;
                break;
            }
        }

        done += d.take (destChannels, numDestChannels, startOffsetInDestBuffer + done, numSamples - done);
    }

    // Past its end the stream is silent; the position moves on with the frames asked for.
    silence (destChannels, numDestChannels, startOffsetInDestBuffer + done, numSamples - done);

    d.queueStart += numSamples - done;
    return true;
}
