#pragma once

#include <array>
#include <vector>

/** The 25 ms lookahead: the vocal leaves this late (the latency reported to the host), so
    the gain has already moved when a phrase starts. Each channel's line holds
    lookaheadSamples + 1 samples; writing at the write index and reading one past it
    delays by exactly lookaheadSamples. */
class LookaheadDelay
{
public:
    static constexpr int maxChannels = 8;

    /** Sizes a line for each of channels (at least one) and clears them. */
    void prepare (double sampleRate, int channels);

    /** Delays samples offset .. offset + length - 1 of the channels in place and applies
        gains[0 .. length - 1] to what comes out. Channels beyond the lines (a host that
        skipped prepare after a layout change) share the last one. */
    void apply (float* const* vocal, int channels, int offset, int length, const float* gains) noexcept;

    bool isPrepared() const noexcept { return ! lines.empty(); }
    int getLookaheadSamples() const noexcept { return lookaheadSamples; }
    const std::vector<std::vector<float>>& getLines() const noexcept { return lines; }
    int getWriteIndex() const noexcept { return writeIndex; }

private:
    void applyToChannel (float* line, float* x, int length, const float* gains) const noexcept;
    void applySharingLastLine (float* const* vocal, int channels, int offset, int length, const float* gains) noexcept;

    std::vector<std::vector<float>> lines;
    std::array<float*, maxChannels> lineOfChannel {};
    int lookaheadSamples = 480;
    int writeIndex = 0;
};
