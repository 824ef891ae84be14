#include "ride/LoudnessMeter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#if JUCE_USE_SSE_INTRINSICS
 #include <emmintrin.h>
#endif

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
    if (channelCount < 1 || channelCount > 2 || ! (sampleRate >= 8000.0 && sampleRate <= 768000.0))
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
    const double pa[3] = { 1.0, 2.0 * (kp * kp - 1.0) / passA0, (1.0 - kp / passQ + kp * kp) / passA0 };

    weighting.shelfMinusA1 = -sa[1];
    weighting.shelfMinusA2 = -sa[2];
    weighting.shelfOut1 = sb[1] / sb[0] - sa[1];
    weighting.shelfOut2 = sb[2] / sb[0] - sa[2];
    weighting.passMinusA1 = -pa[1];
    weighting.passMinusA2 = -pa[2];
    weighting.energyScale = sb[0] * sb[0];
}

bool LoudnessMeter::isValid() const noexcept
{
    return channels > 0;
}

namespace
{
using Weighting = LoudnessMeter::Weighting;
using ChannelHistory = LoudnessMeter::ChannelHistory;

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

/** Four frames of every lane, one vector per frame: x[j][c] is sources[c][i + j]. */
template <int lanes>
__attribute__ ((always_inline)) inline void loadFourFrames (const float* const* sources, int i, typename LaneVector<lanes>::type (&x)[4])
{
#if JUCE_USE_SSE_INTRINSICS
    // Four rows of four floats, transposed, instead of a gather of single floats per
    // frame.
    if constexpr (lanes == 4)
    {
        __m128 r0 = _mm_loadu_ps (sources[0] + i), r1 = _mm_loadu_ps (sources[1] + i);
        __m128 r2 = _mm_loadu_ps (sources[2] + i), r3 = _mm_loadu_ps (sources[3] + i);
        _MM_TRANSPOSE4_PS (r0, r1, r2, r3);

        // Element by element, which the compiler turns into one conversion per frame
        // with wide registers (it does not for a vector conversion of an SSE value).
        using Lanes = typename LaneVector<4>::type;
        x[0] = Lanes { r0[0], r0[1], r0[2], r0[3] };
        x[1] = Lanes { r1[0], r1[1], r1[2], r1[3] };
        x[2] = Lanes { r2[0], r2[1], r2[2], r2[3] };
        x[3] = Lanes { r3[0], r3[1], r3[2], r3[3] };
    }
    else
    {
        const __m128 r0 = _mm_loadu_ps (sources[0] + i), r1 = _mm_loadu_ps (sources[1] + i);
        const __m128 low = _mm_unpacklo_ps (r0, r1), high = _mm_unpackhi_ps (r0, r1);
        x[0] = _mm_cvtps_pd (low);
        x[1] = _mm_cvtps_pd (_mm_movehl_ps (low, low));
        x[2] = _mm_cvtps_pd (high);
        x[3] = _mm_cvtps_pd (_mm_movehl_ps (high, high));
    }
#else
    for (int j = 0; j < 4; ++j)
        for (int c = 0; c < lanes; ++c)
            x[j][c] = (double) sources[c][i + j];
#endif
}

/** The weighting filter over several streams side by side (channels, or the channels of
    two meters), each lane its own stream: a frame costs the same instructions for two
    lanes as for four, so lanes come almost for free. Adds each lane's squared output to
    its sum.

    Every product is added to one other term, written as one expression: built for a
    processor with fused multiply-add, the compiler fuses each pair (GCC does so for GNU
    C++, which this build is; one rounding, and a recursion that waits on one instruction
    per sample); otherwise each is a multiply and an add. Either way every lane does the
    same operations in the same order, so two, four, and any grouping of frames give the
    same figures. Inlined into the variants below. */
template <int lanes>
__attribute__ ((always_inline)) inline void weighLanes (const float* const* sources, int numFrames, const Weighting& w, ChannelHistory* const* histories, double* sums)
{
    using Lanes = typename LaneVector<lanes>::type;
    Lanes v1, v2, y1, y2, z1, z2, sum;

    for (int c = 0; c < lanes; ++c)
    {
        const auto& h = *histories[c];
        v1[c] = h.v1;
        v2[c] = h.v2;
        y1[c] = h.y1;
        y2[c] = h.y2;
        z1[c] = h.z1;
        z2[c] = h.z2;
        sum[c] = 0.0;
    }

    const auto step = [&](const Lanes x) __attribute__ ((always_inline))
    {
        // The shelf, the newest value last, so that its recursion waits on one product;
        // its output does not wait on the new inner value.
        Lanes v = w.shelfMinusA2 * v2 + x;
        v = w.shelfMinusA1 * v1 + v;
        Lanes y = w.shelfOut2 * v2 + x;
        y = w.shelfOut1 * v1 + y;

        // The high pass: the second difference of the shelf's output, then its poles.
        Lanes z = w.passMinusA2 * z2 + ((y - y1) - (y1 - y2));
        z = w.passMinusA1 * z1 + z;
        sum = z * z + sum;

        v2 = v1;
        v1 = v;
        y2 = y1;
        y1 = y;
        z2 = z1;
        z1 = z;
    };

    int i = 0;

    for (; i + 4 <= numFrames; i += 4)
    {
        Lanes x[4];
        loadFourFrames<lanes> (sources, i, x);
        step (x[0]);
        step (x[1]);
        step (x[2]);
        step (x[3]);
    }

    for (; i < numFrames; ++i)
    {
        Lanes x;

        for (int c = 0; c < lanes; ++c)
            x[c] = (double) sources[c][i];

        step (x);
    }

    for (int c = 0; c < lanes; ++c)
    {
        *histories[c] = { v1[c], v2[c], y1[c], y2[c], z1[c], z2[c] };
        sums[c] += sum[c];
    }
}

void weighTwoLanes (const float* const* sources, int numFrames, const Weighting& w, ChannelHistory* const* histories, double* sums)
{
    weighLanes<2> (sources, numFrames, w, histories, sums);
}

void weighFourLanes (const float* const* sources, int numFrames, const Weighting& w, ChannelHistory* const* histories, double* sums)
{
    weighLanes<4> (sources, numFrames, w, histories, sums);
}

// The variants for wider registers, compiled per function and chosen at run time, so the
// build still runs on any x86-64 processor: with fused multiply-adds, and with AVX alone
// (the same operations as the portable ones, in one register instead of two). Not on
// Windows, where GCC does not align the stack for 256-bit spills.
#if JUCE_USE_SSE_INTRINSICS && defined(__GNUC__) && defined(__x86_64__) && ! defined(_WIN32)
 #define TOVEL_WIDE_WEIGHTING 1

__attribute__ ((target ("avx2,fma"))) void weighTwoLanesFused (const float* const* sources, int numFrames, const Weighting& w, ChannelHistory* const* histories, double* sums)
{
    weighLanes<2> (sources, numFrames, w, histories, sums);
}

__attribute__ ((target ("avx2,fma"))) void weighFourLanesFused (const float* const* sources, int numFrames, const Weighting& w, ChannelHistory* const* histories, double* sums)
{
    weighLanes<4> (sources, numFrames, w, histories, sums);
}

__attribute__ ((target ("avx"))) void weighFourLanesWide (const float* const* sources, int numFrames, const Weighting& w, ChannelHistory* const* histories, double* sums)
{
    weighLanes<4> (sources, numFrames, w, histories, sums);
}
#else
 #define TOVEL_WIDE_WEIGHTING 0
#endif

void weigh (int lanes, const float* const* sources, int numFrames, const Weighting& w, ChannelHistory* const* histories, double* sums)
{
#if TOVEL_WIDE_WEIGHTING
    enum class Kind
    {
        portable,
        wide,
        fused
    };

    static const Kind kind = []
    {
        __builtin_cpu_init();

        if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
            return Kind::fused;

        return __builtin_cpu_supports ("avx") ? Kind::wide : Kind::portable;
    }();

    // Both lane counts fused or neither, so that a meter gives the same figures alone
    // and paired.
    if (kind == Kind::fused)
    {
        (lanes == 4 ? weighFourLanesFused : weighTwoLanesFused) (sources, numFrames, w, histories, sums);
        return;
    }

    if (kind == Kind::wide && lanes == 4)
    {
        weighFourLanesWide (sources, numFrames, w, histories, sums);
        return;
    }
#endif

    (lanes == 4 ? weighFourLanes : weighTwoLanes) (sources, numFrames, w, histories, sums);
}

void flushDenormals (std::array<ChannelHistory, 2>& history)
{
    for (auto& channel : history)
        for (auto* v : { &channel.v1, &channel.v2, &channel.y1, &channel.y2, &channel.z1, &channel.z2 })
            *v = std::abs (*v) < DBL_MIN ? 0.0 : *v;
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

    if (! first.isValid() || numFrames <= 0)
        return;

    // Silence after sound leaves the filter's memory decaying into denormals, which
    // would cost many times a normal sample.
    juce::ScopedNoDenormals noDenormals;

    const int channels = first.channels;
    ChannelHistory spare {};

    while (numFrames > 0)
    {
        const int count = juce::jmin (numFrames, first.framesPerPart - first.partFrames);

        // The lanes: each meter's channels; a lone mono stream is paired with a copy of
        // itself whose result is dropped.
        const float* sources[4];
        ChannelHistory* histories[4];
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

        weigh (lanes, sources, count, first.weighting, histories, sums);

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
                meter->parts.push_back (meter->partEnergy * meter->weighting.energyScale);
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
