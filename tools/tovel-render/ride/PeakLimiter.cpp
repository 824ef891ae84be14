/*
 * Holds the true peak under a ceiling by lowering the gain ahead of each peak. push() stores a
 * frame in a ring, requiredGain() finds the gain a frame needs, heldGain() turns those gains into
 * a ramp, and the delayed frame is scaled and collected in out, which flushOut() hands to the
 * sink. The output lags the input, so finish() must follow the last process() call to bring out
 * the rest.
 */
#include "ride/PeakLimiter.h"

#include <cmath>

// At 48 kHz the lookahead is 240 frames, unless the interpolator's length asks for more, and a
// release closes about 63 % of the gap in 100 ms. The ramp starts as if all earlier gains had been
// 1, so rampSum equals the sum of rampGains from the start.
PeakLimiter::PeakLimiter (int channelCount, double sampleRate, double ceilingDbtp)
    : channels (channelCount),
      ceiling ((float) std::pow (10.0, ceilingDbtp / 20.0)),
      lookahead (juce::jmax (2 * halfTaps, (int) std::lround (0.005 * sampleRate))),
      releaseCoefficient ((float) (1.0 - std::exp (-1.0 / (0.1 * sampleRate)))),
      rampGains ((size_t) lookahead, 1.0f),
      rampSum ((double) lookahead),
      frame ((size_t) channelCount),
      out (channelCount, 1024)
{
    // Windowed sinc: tap k of phase p weighs frame c + k - halfTaps + 1 for the value at c + p / 4.
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k < 2 * halfTaps; ++k)
        {
            // The tap's distance from the interpolated point, which lies a quarter, a half or
            // three quarters of a frame after c for p = 0, 1, 2.
            const double t = (double) (k - halfTaps + 1) - (p + 1) / 4.0;
            const double sinc = std::abs (t) < 1.0e-12 ? 1.0 : std::sin (juce::MathConstants<double>::pi * t) / (juce::MathConstants<double>::pi * t);
            const double window = 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * t / (halfTaps + 0.5)));
            phases[(size_t) p][(size_t) k] = (float) (sinc * window);
        }

    const int reach = lookahead + 3 * halfTaps + 2;
    // With a power of two, masking gives the slot: in a ring of 512, frame 600 lands in slot 88.
    const int size = juce::nextPowerOfTwo (reach);
    ringMask = size - 1;
    ring.assign ((size_t) channels, std::vector<float> ((size_t) size, 0.0f));
}

float PeakLimiter::requiredGain (juce::int64 c) const noexcept
{
    float peak = 0.0f;

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto& samples = ring[(size_t) ch];
        auto at = [&] (juce::int64 f)
        { return f < 0 ? 0.0f : samples[(size_t) (f & ringMask)]; };

        peak = std::max (peak, std::abs (at (c)));

        for (const auto& taps : phases)
        {
            float value = 0.0f;

            for (int k = 0; k < 2 * halfTaps; ++k)
                value += taps[(size_t) k] * at (c + k - halfTaps + 1);

            peak = std::max (peak, std::abs (value));
        }
    }

    // The loudest channel sets one gain for all of them, which keeps their balance. A ceiling of
    // 0.891 and a peak of 1.2 give about 0.743.
    return peak > ceiling ? ceiling / peak : 1.0f;
}

float PeakLimiter::heldGain (juce::int64 c, float required)
{
    // The least required gain of the lookahead, then its mean over the lookahead: the
    // ramp is down before the frame that needs it, and never above any gain it averages.
    while (! holdWindow.empty() && holdWindow.back().second >= required)
        holdWindow.pop_back();

    // Older gains that are not lower can no longer be the minimum, so the window rises from front
    // to back and its front is the least. The entry just added is never too old, so the loop below
    // cannot empty the window.
    holdWindow.emplace_back (c, required);

    while (holdWindow.front().first <= c - lookahead)
        holdWindow.pop_front();

    // The slot still holds the gain from lookahead frames ago, so the sum stays that of the last
    // lookahead gains. If frame 1000 needs 0.5 with a lookahead of 240, the mean reaches 0.5 at c
    // = 1239, just when frame 1000 is put out.
    auto& slot = rampGains[(size_t) (c % lookahead)];
    rampSum += (double) holdWindow.front().second - (double) slot;
    slot = holdWindow.front().second;
    return (float) (rampSum / lookahead);
}

void PeakLimiter::push (const float* samples, const Sink& sink, bool& ok)
{
    const juce::int64 n = received++;

    for (int ch = 0; ch < channels; ++ch)
        ring[(size_t) ch][(size_t) (n & ringMask)] = samples[ch];

    // Frame c is measured once the interpolator has its frames after it; frame k, the
    // lookahead before it, then has its gain.
    const juce::int64 c = n - halfTaps;

    if (c < 0)
        return;

    // Needed for every c in turn, even when no frame is put out yet, because it moves the window
    // and the sum on.
    const float ramp = heldGain (c, requiredGain (c));
    const juce::int64 k = c - lookahead + 1;

    if (k < 0 || k >= realFrames)
        return;

    // The gain follows the ramp down at once and recovers towards it slowly.
    envelope = ramp < envelope ? ramp : envelope + (ramp - envelope) * releaseCoefficient;
    const float gain = std::min (envelope, ramp);

    if (gain < 1.0f)
    {
        ++lowered;
        deepest = std::min (deepest, gain);
    }

    for (int ch = 0; ch < channels; ++ch)
        out.setSample (ch, outFrames, ring[(size_t) ch][(size_t) (k & ringMask)] * gain);

    // The flush comes first in the condition so that it still runs after a failure; otherwise
    // outFrames would run past the end of out.
    if (++outFrames == out.getNumSamples())
        ok = flushOut (sink) && ok;
}

bool PeakLimiter::flushOut (const Sink& sink)
{
    const int n = outFrames;
    outFrames = 0;
    return n == 0 || sink (out, n);
}

bool PeakLimiter::process (const juce::AudioBuffer<float>& block, int start, int numFrames, const Sink& sink)
{
    bool ok = true;
    realFrames += numFrames;

    for (int i = 0; i < numFrames; ++i)
    {
        for (int ch = 0; ch < channels; ++ch)
            frame[(size_t) ch] = block.getSample (ch, start + i);

        push (frame.data(), sink, ok);
    }

    return ok && flushOut (sink);
}

bool PeakLimiter::finish (const Sink& sink)
{
    bool ok = true;
    std::fill (frame.begin(), frame.end(), 0.0f);

    // Silence pushes the held frames through. It does not raise realFrames, so push() puts out
    // none of the silence itself.
    for (int i = 0; i < lookahead + halfTaps; ++i)
        push (frame.data(), sink, ok);

    return ok && flushOut (sink);
}

double PeakLimiter::deepestReductionDb() const noexcept
{
    return 20.0 * std::log10 ((double) deepest);
}
