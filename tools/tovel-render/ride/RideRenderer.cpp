// Driving the rider over a whole file as a host drives the plug-in: fixed blocks, the
// timer's work between blocks, and the lookahead taken back out so the output lines up
// with the input.

#include "ride/RideRenderer.h"

#include "io/FfmpegReader.h"

#include <cstring>
#include <limits>

void applyRideSettings (FileRider& rider, const RideSettings& settings)
{
    if (settings.state.getSize() > 0)
        rider.parameters.restoreState (settings.state.getData(), (int) settings.state.getSize());

    if (settings.presetIndex >= 0)
        rider.parameters.applyPreset (settings.presetIndex);

    for (const auto& setting : settings.settings)
        rider.parameters.setPlainValue ((ParameterIndex) setting.index, setting.value);

    if (settings.targetDb.has_value())
        rider.parameters.setPlainValue (targetIndex, *settings.targetDb);
}

bool prepareForRide (FileRider& rider, int vocalChannels, int beatChannels, double sampleRate, int blockSize, juce::String& error)
{
    // The plug-in's layouts: a mono or stereo vocal, and a mono, stereo or no beat.
    if (vocalChannels < 1 || vocalChannels > 2 || beatChannels < 0 || beatChannels > 2)
    {
        error = "the processor refuses " + juce::String (vocalChannels) + " vocal and " + juce::String (beatChannels) + " beat channels";
        return false;
    }

    rider.prepare (sampleRate, vocalChannels, beatChannels);

    // The trace reads the 600-point history after each block, so a block must not
    // overrun it.
    if (blockSize / rider.getHistoryPeriod() >= historySize)
    {
        error = "a block of " + juce::String (blockSize) + " samples is too long at " + juce::String (sampleRate) + " Hz";
        return false;
    }

    return true;
}

namespace
{
/** One pass of a rider over a vocal, and what it keeps from block to block: the chunk
    read from the input, the input frames not yet matched by output, the block, and the
    counts of frames fed, written and still to skip for the lookahead. */
class StreamRide final
{
public:
    StreamRide (FileRider& riderToUse, juce::AudioFormatReader& vocalToRead, const juce::AudioBuffer<float>* beatToFeed, int blockSizeToUse, bool keepsInput)
        : rider (riderToUse), vocal (vocalToRead), beat (beatToFeed), blockSize (blockSizeToUse), sinkReadsInput (keepsInput),
          vocalChannels ((int) vocal.numChannels), beatChannels (beat != nullptr ? beat->getNumChannels() : 0),
          latency (rider.getLatencySamples()), lengthFoundAtEnd (FfmpegReader::findingItsLength (vocal)),
          length (vocal.lengthInSamples), total (length + latency),
          // The input is read in large chunks: one read call per processing block would
          // cost more than the ride itself.
          chunk (vocalChannels, juce::jmax (blockSize, 32768)),
          // The input frames not yet matched by output (at most one latency plus one
          // block), from pendingStart on; moved back to the front only when the end is
          // reached. Kept only for a sink that reads them: copying them costs as much as
          // converting them.
          pending (sinkReadsInput ? vocalChannels : 0, sinkReadsInput ? (int) latency + blockSize + 32768 : 0),
          buffer (vocalChannels + beatChannels, blockSize),
          toSkip (latency),
          lastPoint (rider.newestHistoryPoint())
    {
    }

    bool run (const RideSink& sink, const RidePointSink* trace, const RideProgress& progress, juce::String& error)
    {
        while (fed < total)
        {
            if (chunkNeeded() && ! refillChunk (error))
                return false;

            const int n = (int) juce::jmin ((juce::int64) blockSize, total - fed);
            const int fromInput = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, length - fed);
            fillBlock (n, fromInput);

            rider.process (buffer);
            rider.runTimerWork();
            collectPoints (trace);

            if (! emit (n, sink))
            {
                error = "the output cannot be written";
                return false;
            }

            fed += n;

            if (progress && ! progress (juce::jmin (fed, length)))
            {
                error = "stopped";
                return false;
            }
        }

        return true;
    }

private:
    /** A chunk is refilled before the block is cut, so that a length found in it cuts the
        blocks as the length known from the start would. Blocks never straddle chunks: a
        chunk is refilled from the first frame not yet used. */
    bool chunkNeeded() const noexcept
    {
        return fed < length && fed + juce::jmin ((juce::int64) blockSize, length - fed) > chunkStart + chunkCount;
    }

    bool refillChunk (juce::String& error)
    {
        chunkStart = fed;
        chunkCount = (int) juce::jmin ((juce::int64) chunk.getNumSamples(), length - fed);

        if (! vocal.read (&chunk, 0, chunkCount, chunkStart, true, true))
        {
            // Only a read of unknown length finds damage as it goes, and says where.
            error = lengthFoundAtEnd != nullptr && lengthFoundAtEnd->streamError.isNotEmpty() ? lengthFoundAtEnd->streamError : juce::String ("the audio data cannot be read");
            return false;
        }

        // A stream's length, or that of a file opened uncounted, is found when a read
        // reaches its end; from then on the pass ends there as it would with it known.
        if (lengthFoundAtEnd != nullptr && lengthFoundAtEnd->streamEnded())
        {
            length = lengthFoundAtEnd->streamLength();
            total = length + latency;
        }

        return true;
    }

    void fillBlock (int n, int fromInput)
    {
        buffer.setSize (vocalChannels + beatChannels, n, false, false, true);

        // Only what the input does not fill is cleared: the tail past its end and the beat.
        if (fromInput < n)
            for (int c = 0; c < vocalChannels; ++c)
                buffer.clear (c, fromInput, n - fromInput);

        for (int c = vocalChannels; c < vocalChannels + beatChannels; ++c)
            buffer.clear (c, 0, n);

        if (fromInput > 0)
        {
            for (int c = 0; c < vocalChannels; ++c)
                buffer.copyFrom (c, 0, chunk, c, (int) (fed - chunkStart), fromInput);

            if (sinkReadsInput)
                keepPending (fromInput);
        }

        if (beat != nullptr)
        {
            const int fromBeat = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, (juce::int64) beat->getNumSamples() - fed);

            for (int c = 0; c < beatChannels && fromBeat > 0; ++c)
                buffer.copyFrom (vocalChannels + c, 0, *beat, c, (int) fed, fromBeat);
        }
    }

    void keepPending (int fromInput)
    {
        if (pendingStart + pendingCount + fromInput > pending.getNumSamples())
        {
            for (int c = 0; c < vocalChannels; ++c)
            {
                auto* data = pending.getWritePointer (c);
                std::memmove (data, data + pendingStart, sizeof (float) * (size_t) pendingCount);
            }

            pendingStart = 0;
        }

        for (int c = 0; c < vocalChannels; ++c)
            pending.copyFrom (c, pendingStart + pendingCount, buffer, c, 0, fromInput);

        pendingCount += fromInput;
    }

    /** The history points the block added, those inside the input to the trace. */
    void collectPoints (const RidePointSink* trace)
    {
        const int newest = rider.newestHistoryPoint();

        while (lastPoint != newest)
        {
            lastPoint = (lastPoint + 1) % historySize;
            const auto& point = rider.historyPoint (lastPoint);
            const double time = (double) (++pointCount * rider.getHistoryPeriod()) / vocal.sampleRate;

            if (trace != nullptr && time * vocal.sampleRate <= (double) length)
                (*trace) ({ time, point.inDb.load(), point.outDb.load(), point.gainDb.load(), point.active.load() });
        }
    }

    /** The block's frames past the lookahead and inside the input, to the sink. */
    bool emit (int n, const RideSink& sink)
    {
        const int skipped = (int) juce::jmin (toSkip, (juce::int64) n);
        const int keep = (int) juce::jmin ((juce::int64) (n - skipped), length - written);
        toSkip -= skipped;

        if (keep > 0)
        {
            if (sink && ! sink (buffer, skipped, pending, pendingStart, keep))
                return false;

            if (sinkReadsInput)
            {
                pendingStart += keep;
                pendingCount -= keep;
            }
        }

        written += keep;
        return true;
    }

    FileRider& rider;
    juce::AudioFormatReader& vocal;
    const juce::AudioBuffer<float>* beat;
    const int blockSize;
    const bool sinkReadsInput;
    const int vocalChannels, beatChannels;
    const juce::int64 latency;
    FfmpegReader* lengthFoundAtEnd;
    juce::int64 length, total;

    juce::AudioBuffer<float> chunk;
    juce::int64 chunkStart = 0;
    int chunkCount = 0;
    juce::AudioBuffer<float> pending;
    int pendingStart = 0, pendingCount = 0;
    juce::AudioBuffer<float> buffer;

    juce::int64 fed = 0, written = 0, toSkip, pointCount = 0;
    int lastPoint;
};
} // namespace

bool rideStream (FileRider& rider, juce::AudioFormatReader& vocal, const juce::AudioBuffer<float>* beat, int blockSize, const RideSink& sink, bool sinkReadsInput, const RidePointSink* trace, const RideProgress& progress, juce::String& error)
{
    return StreamRide (rider, vocal, beat, blockSize, sinkReadsInput).run (sink, trace, progress, error);
}

std::unique_ptr<FfmpegReader> openRideInput (const juce::File& file, juce::String& error, DecodedLength decodedLength)
{
    const auto name = file.getFullPathName();

    if (file.isDirectory())
    {
        error = name + ": is a folder, not an audio file";
        return nullptr;
    }

    if (! file.existsAsFile())
    {
        error = name + ": no such file";
        return nullptr;
    }

    if (! file.hasReadAccess())
    {
        error = name + ": cannot be read (permission denied)";
        return nullptr;
    }

    auto reader = decodedLength == DecodedLength::foundByFirstPass ? FfmpegReader::openUncounted (file, error) : FfmpegReader::open (file, error);

    if (reader == nullptr)
        return nullptr;

    if (reader->numChannels < 1 || reader->numChannels > 2)
    {
        error = name + ": has " + juce::String (reader->numChannels) + " channels; only mono and stereo files are ridden";
        return nullptr;
    }

    if (! (reader->sampleRate >= 8000.0 && reader->sampleRate <= 768000.0))
    {
        error = name + ": sample rate " + juce::String (reader->sampleRate) + " Hz is outside 8000 .. 768000 Hz";
        return nullptr;
    }

    if (reader->lengthInSamples <= 0)
    {
        error = name + ": holds no audio";
        return nullptr;
    }

    return reader;
}

bool loadBeat (const juce::File& file, double sampleRate, juce::AudioBuffer<float>& beat, juce::String& error)
{
    auto reader = openRideInput (file, error);

    if (reader == nullptr)
        return false;

    // A sidechain beat is one song-length file; beyond four hours it is not a beat.
    if ((double) reader->lengthInSamples / reader->sampleRate > 3600.0 * 4)
    {
        error = file.getFullPathName() + ": longer than four hours";
        return false;
    }

    // The beat is held whole, in buffers of at most INT_MAX samples (less the
    // interpolator's padding): at the highest rates four hours are more than that.
    const juce::int64 length = reader->lengthInSamples;
    const double ratio = reader->sampleRate / sampleRate;
    const auto resampledLength = (juce::int64) std::floor ((double) length / ratio);
    constexpr juce::int64 padding = 8;
    constexpr juce::int64 longestBeat = std::numeric_limits<int>::max() - padding;

    if (length > longestBeat || resampledLength > longestBeat)
    {
        error = file.getFullPathName() + ": " + juce::String (juce::jmax (length, resampledLength))
                + " samples are more than a beat can hold (" + juce::String (longestBeat) + ")";
        return false;
    }

    const int channels = (int) reader->numChannels;
    juce::AudioBuffer<float> original (channels, (int) length);

    if (! reader->read (&original, 0, (int) length, 0, true, true))
    {
        error = file.getFullPathName() + ": the audio data cannot be read";
        return false;
    }

    if (reader->sampleRate == sampleRate)
    {
        beat = std::move (original);
        return true;
    }

    beat.setSize (channels, (int) resampledLength);

    for (int c = 0; c < channels; ++c)
    {
        // The interpolator reads ahead; pad the source so the last outputs see zeros,
        // not memory past the end.
        std::vector<float> padded ((size_t) (length + padding), 0.0f);
        std::copy (original.getReadPointer (c), original.getReadPointer (c) + length, padded.begin());

        juce::LagrangeInterpolator interpolator;
        interpolator.process (ratio, padded.data(), beat.getWritePointer (c), (int) resampledLength, (int) padded.size(), 0);
    }

    return true;
}
