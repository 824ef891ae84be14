#include "LoudnessMeter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
constexpr double absoluteGateLufs = -70.0;

double energyToLufs (double energy)
{
    return 10.0 * std::log10 (energy) - 0.691;
}

double lufsToEnergy (double lufs)
{
    return std::pow (10.0, (lufs + 0.691) / 10.0);
}

/** Mean energy of the blocks of partsPerBlock parts that end at every stepParts-th part
    from the first complete one, and that pass both gates; the blocks passing the
    absolute gate are left in kept. */
void gatedBlocks (const std::vector<double>& parts, size_t partsPerBlock, size_t stepParts, double framesPerBlock, std::vector<double>& kept)
{
    kept.clear();
    const double absoluteGate = lufsToEnergy (absoluteGateLufs);

    for (size_t end = partsPerBlock; end <= parts.size(); end += stepParts)
    {
        double sum = 0.0;

        for (size_t i = end - partsPerBlock; i < end; ++i)
            sum += parts[i];

        const double energy = sum / framesPerBlock;

        if (energy >= absoluteGate)
            kept.push_back (energy);
    }
}

double mean (const std::vector<double>& values)
{
    double sum = 0.0;

    for (auto v : values)
        sum += v;

    return sum / (double) values.size();
}
} // namespace

LoudnessMeter::LoudnessMeter (int channelCount, double sampleRate)
{
    if (channelCount < 1 || channelCount > 2 || !(sampleRate >= 8000.0 && sampleRate <= 768000.0))
        return;

    channels = channelCount;
    framesPerPart = (int) ((std::lround (sampleRate) + 5) / 10);

    // The two stages of the weighting by the bilinear transform of their analogue
    // prototypes, so that every rate gets the same response.
    const double pi = juce::MathConstants<double>::pi;

    const double shelfFrequency = 1681.974450955533;
    const double shelfGainDb = 3.999843853973347;
    const double shelfQ = 0.7071752369554196;
    const double ks = std::tan (pi * shelfFrequency / sampleRate);
    const double vh = std::pow (10.0, shelfGainDb / 20.0);
    const double vb = std::pow (vh, 0.4996667741545416);
    const double shelfA0 = 1.0 + ks / shelfQ + ks * ks;
    const double sb[3] = { (vh + vb * ks / shelfQ + ks * ks) / shelfA0, 2.0 * (ks * ks - vh) / shelfA0, (vh - vb * ks / shelfQ + ks * ks) / shelfA0 };
    const double sa[3] = { 1.0, 2.0 * (ks * ks - 1.0) / shelfA0, (1.0 - ks / shelfQ + ks * ks) / shelfA0 };

    const double passFrequency = 38.13547087602444;
    const double passQ = 0.5003270373238773;
    const double kp = std::tan (pi * passFrequency / sampleRate);
    const double passA0 = 1.0 + kp / passQ + kp * kp;
    const double pb[3] = { 1.0, -2.0, 1.0 };
    const double pa[3] = { 1.0, 2.0 * (kp * kp - 1.0) / passA0, (1.0 - kp / passQ + kp * kp) / passA0 };

    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            b[(size_t) (i + j)] += sb[i] * pb[j];
            a[(size_t) (i + j)] += sa[i] * pa[j];
        }
    }
}

bool LoudnessMeter::isValid() const noexcept
{
    return channels > 0;
}

namespace
{
using History = std::array<double, 4>;

template <int lanes>
struct LaneVector;

template <>
struct LaneVector<2>
{
    typedef double type __attribute__ ((vector_size (16)));
};

template <>
struct LaneVector<4>
{
    typedef double type __attribute__ ((vector_size (32)));
};

/** The weighting filter over several streams side by side (channels, or the channels of
    two meters), each lane its own stream: the recursion, not the arithmetic, is what a
    sample waits on, so lanes come almost for free. Adds each lane's squared output to
    its sum. Inlined into the variants below, one of them built for wider registers. */
template <int lanes>
__attribute__ ((always_inline)) inline void filterLanes (const float* const* sources, int numFrames, const std::array<double, 5>& b, const std::array<double, 5>& a, History* const* histories, double* sums)
{
    using Lanes = typename LaneVector<lanes>::type;
    Lanes v1, v2, v3, v4, sum;

    for (int c = 0; c < lanes; ++c)
    {
        v1[c] = (*histories[c])[0];
        v2[c] = (*histories[c])[1];
        v3[c] = (*histories[c])[2];
        v4[c] = (*histories[c])[3];
        sum[c] = 0.0;
    }

    for (int i = 0; i < numFrames; ++i)
    {
        Lanes x;

        for (int c = 0; c < lanes; ++c)
            x[c] = (double) sources[c][i];

        // Direct form II, the newest state last, so the recursion waits on one product.
        const Lanes v0 = x - a[4] * v4 - a[3] * v3 - a[2] * v2 - a[1] * v1;
        const Lanes y = b[0] * v0 + b[1] * v1 + b[2] * v2 + b[3] * v3 + b[4] * v4;
        sum += y * y;
        v4 = v3;
        v3 = v2;
        v2 = v1;
        v1 = v0;
    }

    for (int c = 0; c < lanes; ++c)
    {
        *histories[c] = { v1[c], v2[c], v3[c], v4[c] };
        sums[c] += sum[c];
    }
}

void filterTwoLanes (const float* const* sources, int numFrames, const std::array<double, 5>& b, const std::array<double, 5>& a, History* const* histories, double* sums)
{
    filterLanes<2> (sources, numFrames, b, a, histories, sums);
}

void filterFourLanes (const float* const* sources, int numFrames, const std::array<double, 5>& b, const std::array<double, 5>& a, History* const* histories, double* sums)
{
    filterLanes<4> (sources, numFrames, b, a, histories, sums);
}

// The same operations lane for lane, so the same figures, in one register instead of two.
__attribute__ ((target ("avx"))) void filterFourLanesWide (const float* const* sources, int numFrames, const std::array<double, 5>& b, const std::array<double, 5>& a, History* const* histories, double* sums)
{
    filterLanes<4> (sources, numFrames, b, a, histories, sums);
}

void filter (int lanes, const float* const* sources, int numFrames, const std::array<double, 5>& b, const std::array<double, 5>& a, History* const* histories, double* sums)
{
    static const bool wide = __builtin_cpu_supports ("avx");

    if (lanes == 4)
        (wide ? filterFourLanesWide : filterFourLanes) (sources, numFrames, b, a, histories, sums);
    else
        filterTwoLanes (sources, numFrames, b, a, histories, sums);
}

void flushDenormals (std::array<History, 2>& history)
{
    for (auto& channel : history)
        for (auto& v : channel)
            v = std::abs (v) < DBL_MIN ? 0.0 : v;
}
} // namespace

void LoudnessMeter::add (const juce::AudioBuffer<float>& block, int start, int numFrames)
{
    addBoth (*this, block, start, nullptr, block, start, numFrames);
}

void LoudnessMeter::addBoth (LoudnessMeter& first, const juce::AudioBuffer<float>& firstBlock, int firstStart, LoudnessMeter* second, const juce::AudioBuffer<float>& secondBlock, int secondStart, int numFrames)
{
    if (second != nullptr
        && (second->channels != first.channels || second->framesPerPart != first.framesPerPart || second->partFrames != first.partFrames))
    {
        addBoth (first, firstBlock, firstStart, nullptr, firstBlock, firstStart, numFrames);
        addBoth (*second, secondBlock, secondStart, nullptr, secondBlock, secondStart, numFrames);
        return;
    }

    if (!first.isValid() || numFrames <= 0)
        return;

    // Silence after sound leaves the filter's memory decaying into denormals, which
    // would cost many times a normal sample.
    juce::ScopedNoDenormals noDenormals;

    const int channels = first.channels;
    History spare{};

    while (numFrames > 0)
    {
        const int count = juce::jmin (numFrames, first.framesPerPart - first.partFrames);

        // The lanes: each meter's channels; a lone mono stream is paired with a copy of
        // itself whose result is dropped.
        const float* sources[4];
        History* histories[4];
        double sums[4] = {};
        int lanes = 0;

        for (auto* meter : { &first, second })
        {
            if (meter == nullptr)
                continue;

            const auto& block = meter == &first ? firstBlock : secondBlock;
            const int start = meter == &first ? firstStart : secondStart;

            for (int c = 0; c < channels; ++c)
            {
                sources[lanes] = block.getReadPointer (c, start);
                histories[lanes++] = &meter->history[(size_t) c];
            }
        }

        if (lanes == 1)
        {
            spare = *histories[0];
            sources[lanes] = sources[0];
            histories[lanes++] = &spare;
        }

        filter (lanes, sources, count, first.b, first.a, histories, sums);

        for (auto* meter : { &first, second })
        {
            if (meter == nullptr)
                continue;

            const int lane = meter == &first ? 0 : channels;

            for (int c = 0; c < channels; ++c)
                meter->partEnergy += sums[lane + c];

            meter->partFrames += count;

            if (meter->partFrames == meter->framesPerPart)
            {
                meter->parts.push_back (meter->partEnergy);
                meter->partEnergy = 0.0;
                meter->partFrames = 0;
            }
        }

        firstStart += count;
        secondStart += count;
        numFrames -= count;
    }

    flushDenormals (first.history);

    if (second != nullptr)
        flushDenormals (second->history);
}

double LoudnessMeter::integratedLoudness() const
{
    std::vector<double> blocks;
    gatedBlocks (parts, 4, 1, 4.0 * framesPerPart, blocks);

    if (blocks.empty())
        return -HUGE_VAL;

    const double relativeGate = mean (blocks) * 0.1; // 10 LU below
    double sum = 0.0;
    int count = 0;

    for (auto energy : blocks)
    {
        if (energy >= relativeGate)
        {
            sum += energy;
            ++count;
        }
    }

    return count > 0 ? energyToLufs (sum / count) : -HUGE_VAL;
}

double LoudnessMeter::loudnessRange() const
{
    std::vector<double> blocks;
    gatedBlocks (parts, 30, 10, 30.0 * framesPerPart, blocks);

    if (blocks.empty())
        return 0.0;

    const double relativeGate = mean (blocks) * 0.01; // 20 LU below
    std::sort (blocks.begin(), blocks.end());
    const auto first = std::lower_bound (blocks.begin(), blocks.end(), relativeGate);
    const auto count = (size_t) (blocks.end() - first);

    if (count == 0)
        return 0.0;

    // The percentiles as the nearest ranks of the gated, sorted blocks.
    const double low = *(first + (std::ptrdiff_t) ((double) (count - 1) * 0.1 + 0.5));
    const double high = *(first + (std::ptrdiff_t) ((double) (count - 1) * 0.95 + 0.5));
    return energyToLufs (high) - energyToLufs (low);
}
