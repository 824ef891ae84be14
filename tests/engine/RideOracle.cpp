/*
 * Computes the ride one sample at a time, as a plain reference. The vocal is mixed to mono and
 * filtered; its power drives a gate, a level envelope and Learn, and every 16 samples controlStep
 * turns the levels into a goal for the gain. The gain ramps in a straight line and is applied to
 * the vocal after the lookahead delay. prepare comes first, as process and processBypassed return
 * at once while there are no delay lines. Those two share the ramp, the control countdown and the
 * delay, so they can alternate between blocks.
 */
#include "RideOracle.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE__) || defined(_M_X64)
 #include <pmmintrin.h>
#endif

namespace oracle
{
namespace
{
/** The ride runs with denormals flushed to zero and read as zero. */
struct FlushDenormals
{
#if defined(__SSE__) || defined(_M_X64)
    // The old mode is put back on destruction, so the caller gets it back on each way out of
    // process and processBypassed.
    FlushDenormals() : saved (_mm_getcsr())
    {
        _MM_SET_FLUSH_ZERO_MODE (_MM_FLUSH_ZERO_ON);
        _MM_SET_DENORMALS_ZERO_MODE (_MM_DENORMALS_ZERO_ON);
    }

    ~FlushDenormals() { _mm_setcsr (saved); }

    unsigned int saved;
#elif defined(__aarch64__) && defined(__GNUC__)
    // clang-format off
    FlushDenormals()
    {
        asm volatile ("mrs %0, fpcr" : "=r"(saved));
        const unsigned long flushing = saved | (1ul << 24);
        asm volatile ("msr fpcr, %0" : : "r"(flushing));
    }

    ~FlushDenormals() { asm volatile ("msr fpcr, %0" : : "r"(saved)); }

    // clang-format on
    unsigned long saved;
#endif
};

/** Transposed direct form II, float. */
float run (Section& s, float u)
{
    const float y = s.b0 * u + s.z1;
    // z1 must be updated before z2, because it takes the old z2.
    s.z1 = s.b1 * u - s.a1 * y + s.z2;
    s.z2 = s.b2 * u - s.a2 * y;
    return y;
}

enum class Kind
{
    highPass,
    lowPass,
    highShelf
};

/** The cookbook's formulas in double; each coefficient rounded to float, divided by a0
    in double and stored as float. A section at or above half the rate passes through. */
Section design (Kind kind, double rate, double frequency, double gainDb)
{
    if (frequency >= rate * 0.5)
        return {};

    const double q = 0.7071;
    const double w0 = frequency * 6.283185307179586 / rate;
    const double c = std::cos (w0);
    const double alpha = std::sin (w0) / (q + q);
    double b0, b1, b2, a0, a1, a2;

    if (kind == Kind::highPass)
    {
        b0 = (1.0 + c) * 0.5;
        b1 = -(1.0 + c);
        b2 = (1.0 + c) * 0.5;
        a0 = 1.0 + alpha;
        a1 = -2.0 * c;
        a2 = 1.0 - alpha;
    }
    else if (kind == Kind::lowPass)
    {
        b0 = (1.0 - c) * 0.5;
        b1 = 1.0 - c;
        b2 = (1.0 - c) * 0.5;
        a0 = 1.0 + alpha;
        a1 = -2.0 * c;
        a2 = 1.0 - alpha;
    }
    else
    {
        // A is the square root of the shelf's amplitude gain, hence 40 and not 20. For 4 dB it is
        // about 1.259, and the gain far above the corner is A * A, about 1.585.
        const double A = std::pow (10.0, gainDb / 40.0);
        const double s = 2.0 * std::sqrt (A) * alpha;
        b0 = A * ((A + 1.0) + (A - 1.0) * c + s);
        b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c);
        b2 = A * ((A + 1.0) + (A - 1.0) * c - s);
        a0 = (A + 1.0) - (A - 1.0) * c + s;
        a1 = 2.0 * ((A - 1.0) - (A + 1.0) * c);
        a2 = (A + 1.0) - (A - 1.0) * c - s;
    }

    const auto divided = [a0] (double v)
    { return (float) ((double) (float) v / a0); };
    Section section;
    section.b0 = divided (b0);
    section.b1 = divided (b1);
    section.b2 = divided (b2);
    section.a1 = divided (a1);
    section.a2 = divided (a2);
    return section;
}

// The added 1e-12 keeps the logarithm finite: zero power gives -120 dB.
double decibels (double power)
{
    return 10.0 * std::log10 (power + 1e-12);
}

double limited (double value, double lo, double hi)
{
    if (value > hi)
        return hi;

    if (value < lo)
        return lo;

    return value;
}

/** Samples no audio carries (not finite, or beyond 1e30) reach the detectors as silence. */
float forDetector (float x)
{
    return std::fabs (x) <= 1.0e30f ? x : 0.0f;
}
} // namespace

// Resets the detectors, the ramp and the delay for the new rate. The published values, the Learn
// sum and the history ring stay as they are, so a Learn under way carries on.
void RideOracle::prepare (double rate, int vocalChannels)
{
    sampleRate = rate;
    lookaheadSamples = (int) std::round (rate * 0.025);
    // One slot more than the delay, so the slot after the one being written holds the sample from
    // exactly lookaheadSamples ago: 600 samples in 601 slots at 24000 Hz.
    delayLines.assign ((size_t) std::max (vocalChannels, 1), std::vector<float> ((size_t) lookaheadSamples + 1, 0.0f));
    delayWriteIndex = 0;

    for (auto* chain : { &vocalFilters, &beatFilters })
    {
        (*chain)[0] = design (Kind::highShelf, rate, 1500.0, 4.0);
        (*chain)[1] = design (Kind::highPass, rate, 60.0, 0.0);
        (*chain)[2] = design (Kind::lowPass, rate, 5000.0, 0.0);
    }

    levelPower = 1e-6;
    fastPower = 1e-9;
    beatPower = 1e-9;
    beatReferenceCount = 0;
    beatReferenceSum = 0.0;
    smoothedGainDb = 0.0;
    holdCounter = 0;
    heldActive = false;
    rampGain = 1.0f;
    rampStep = 0.0f;
    controlCountdown = 0;

    // Smoothing per sample uses exp(-1 / (rate * T)). The coefficients used once per control step
    // have -16 instead, for the 16 samples between steps. The rate + rate in returnCoeff makes T 2
    // s.
    fastCoeff = std::exp (-1.0 / (rate * 0.01));
    attackCoeff = std::exp (-1.0 / (rate * 0.03));
    beatCoeff = std::exp (-1.0 / (rate * 1.5));
    returnCoeff = std::exp (-16.0 / (rate + rate));
    readCoeff = std::exp (-16.0 / (rate * 0.015));
    breathCoeff = std::exp (-16.0 / (rate * 0.06));

    beatReferenceLength = (int) (rate * 5.0);
    holdLength = (int) (rate * 0.15);
    // No speed from 0 to 100 equals -1, so the next sub-block recomputes the coefficients that
    // depend on the new rate.
    lastSpeed = -1.0f;
    historyPeriod = std::max (1, (int) (rate / 60.0));
    historyCountdown = historyPeriod;
}

// Raises flags that subBlock clears when it zeroes the sums. The beat reference is measured anew
// as well, so the lift is 0 until that is complete.
void RideOracle::startLearn()
{
    published.learnReady = false;
    published.learnCount = 0;
    published.learnRestart = true;
    published.learnActive = true;
    published.beatReferenceReset = true;
}

void RideOracle::process (float* const* vocal, int vocalChannels, const float* const* beat, int beatChannels,
                          int numSamples, const Settings& settings)
{
    const FlushDenormals flushing;

    if (numSamples <= 0 || delayLines.empty())
        return;

    const int channels = std::min (vocalChannels, 8);
    const int beats = beat != nullptr ? std::min (beatChannels, 2) : 0;

    for (int offset = 0; offset < numSamples;)
    {
        // Cuts the block where a history point falls due, so points keep their spacing whatever
        // the block size. With a period of 400, two blocks of 512 become 400, 112, 288 and 224.
        const int length = std::min (numSamples - offset, historyCountdown);
        subBlock (vocal, channels, beat, beats, offset, length, settings);
        offset += length;
    }
}

void RideOracle::subBlock (float* const* vocal, int channels, const float* const* beat, int beats, int offset,
                           int length, const Settings& settings)
{
    if (settings.speed != lastSpeed || settings.floor != lastFloor)
    {
        lastSpeed = settings.speed;
        lastFloor = settings.floor;
        const double share = limited (settings.speed / 100.0, 0.0, 1.0);
        // T runs from 1 s at speed 0 to 0.12 s at 100, with about 0.35 s at 50. It times the
        // rising gain; the falling gain takes 0.4 * T and the level's release half of T.
        const double T = std::pow (0.12, share);
        releaseCoeff = std::exp (-1.0 / (T * 0.5 * sampleRate));
        upCoeff = std::exp (-16.0 / (T * sampleRate));
        downCoeff = std::exp (-16.0 / (T * 0.4 * sampleRate));
        floorPower = std::pow (10.0, settings.floor / 10.0);
    }

    if (published.beatReferenceReset)
    {
        published.beatReferenceReset = false;
        beatReferenceCount = 0;
        beatReferenceSum = 0.0;
    }

    bool learning = published.learnActive;

    if (published.learnRestart)
    {
        published.learnRestart = false;
        learnSum = 0.0;
        published.learnCount = 0;
    }

    const float outputGain = std::pow (10.0f, settings.output / 20.0f);
    const int learnLength = (int) (learnSeconds * sampleRate);
    const bool hasBeat = beats > 0;
    const float inverse = 1.0f / (float) (channels > 1 ? channels : 1);
    const float deEss = settings.deess / 100.0f;

    for (int i = offset; i < offset + length; ++i)
    {
        // 1. The vocal in mono.
        float x = 0.0f;

        if (channels > 0)
        {
            float sum = vocal[0][i];

            for (int c = 1; c < channels; ++c)
                sum += vocal[c][i];

            x = forDetector (channels > 1 ? sum * inverse : sum);
        }

        // 2. The detector filters, with the de-ess blend.
        const float y2 = run (vocalFilters[1], run (vocalFilters[0], x));
        float y = y2;

        // At 0 the low-pass does not run, so its state stands still and is picked up as it was
        // when de-ess returns.
        if (deEss > 0.0f)
        {
            const float y3 = run (vocalFilters[2], y2);
            y = (y3 - y2) * deEss + y2;
        }

        // 3, 4. Power and gate.
        const double p = (double) y * (double) y;
        fastPower = (p - fastPower) * (1.0 - fastCoeff) + fastPower;
        const bool voiced = fastPower >= floorPower;

        // 5. Level envelope, held while not voiced.
        if (voiced)
        {
            const double k = p > levelPower ? attackCoeff : releaseCoeff;
            levelPower = (p - levelPower) * (1.0 - k) + levelPower;
        }

        // 6. Beat.
        if (hasBeat)
        {
            float xb = beat[0][i];

            if (beats > 1)
                xb = (xb + beat[1][i]) * 0.5f;

            const float yb = run (beatFilters[1], run (beatFilters[0], forDetector (xb)));
            const double pb = (double) yb * (double) yb;
            beatPower = (pb - beatPower) * (1.0 - beatCoeff) + beatPower;

            // The reference is the mean power of 5 s of samples taken while beatPower is above -60
            // dB. Once full it stays fixed until a reset.
            if (beatPower > 1e-6 && beatReferenceCount < beatReferenceLength)
            {
                beatReferenceSum += pb;
                beatReferenceCount += 1;

                if (beatReferenceCount == beatReferenceLength)
                    beatReferenceDb = decibels (beatReferenceSum / beatReferenceLength);
            }
        }

        // 7. Hold.
        if (voiced)
        {
            heldActive = true;
            holdCounter = holdLength;
        }
        else if (holdCounter > 0)
        {
            // At 24000 Hz the hold lasts 3600 unvoiced samples, and the next one clears
            // heldActive.
            holdCounter -= 1;
        }
        else
        {
            heldActive = false;
        }

        // 8. Learn.
        if (learning && voiced)
        {
            // Sums the envelope as step 5 has just left it, and in voiced samples only, so pauses
            // neither count nor lower the mean.
            learnSum += levelPower;
            published.learnCount += 1;

            if (published.learnCount >= learnLength)
            {
                published.learnActive = false;
                published.learnedTargetDb = (float) decibels (learnSum / published.learnCount);
                published.learnReady = true;
                learning = false;
            }
        }

        // 9. Control step.
        controlCountdown -= 1;

        if (controlCountdown <= 0)
        {
            // The countdown runs on across blocks, so control steps stay 16 samples apart whatever
            // the block size.
            controlCountdown = 16;
            controlStep (hasBeat, settings, outputGain);
        }

        // 10, 11. Ramp, delay and output.
        rampGain += rampStep;
        // Must come last in the loop, because it overwrites the vocal sample that the mono mix
        // reads.
        delay (vocal, channels, i);
    }

    published.currentGainDb = (float) smoothedGainDb;
    published.vocalActive = heldActive;
    published.beatPresent = hasBeat && published.beatLevelDb > -90.0f;
    historyCountdown -= length;

    if (historyCountdown <= 0)
    {
        historyCountdown = historyPeriod;
        // historyWriteIndex names the newest point, so the index moves on before the write and is
        // stored once the point is complete.
        const int index = (historyWriteIndex + 1) % 600;
        auto& point = history[(size_t) index];
        point.inDb = published.vocalLevelDb;
        point.gainDb = published.currentGainDb;
        point.outDb = (published.currentGainDb + published.vocalLevelDb) + settings.output;
        point.beatDb = published.beatLevelDb;
        point.active = published.vocalActive;
        historyWriteIndex = index;
    }
}

void RideOracle::controlStep (bool hasBeat, const Settings& settings, float outputGain)
{
    const double levelDb = decibels (levelPower);
    double lift = 0.0;

    if (hasBeat)
    {
        const double beatDb = decibels (beatPower);
        published.beatLevelDb = (float) beatDb;

        // With the beat 4 dB above its reference, a beat setting of 50 lifts the target by 2 dB
        // and 100 by 4 dB.
        if (beatReferenceCount >= beatReferenceLength && beatDb > -60.0)
            lift = limited ((beatDb - beatReferenceDb) * (double) settings.beat / 100.0, -6.0, 6.0);

        published.beatLiftDb = (float) lift;
    }

    // These stand when no branch below applies: the voice is gone and quiet is 0.01 or less, so
    // the gain drifts back to 0 dB.
    double g = 0.0;
    double k = returnCoeff;

    if ((int) settings.mode == 2)
    {
        g = limited ((double) settings.tovel, -24.0, 24.0);
        k = readCoeff;
    }
    else if (heldActive)
    {
        g = limited ((double) settings.target + lift - levelDb, -(double) settings.down, (double) settings.up);
        k = g > smoothedGainDb ? upCoeff : downCoeff;
    }
    else if (settings.quiet > 0.01f)
    {
        g = -(double) settings.quiet;
        k = breathCoeff;
    }

    smoothedGainDb = (g - smoothedGainDb) * (1.0 - k) + smoothedGainDb;
    // The output gain joins here, after the smoothing, so currentGainDb does not contain it.
    const float rampTarget = std::pow (10.0f, (float) smoothedGainDb / 20.0f) * outputGain;
    // A sixteenth of the way left, measured from where the ramp really is, so rounding in one ramp
    // is made up in the next.
    rampStep = (rampTarget - rampGain) * 0.0625f;
    published.vocalLevelDb = (float) levelDb;
}

void RideOracle::delay (float* const* vocal, int channels, int index)
{
    const int readLength = lookaheadSamples + 1;
    const int r = delayWriteIndex + 1 == readLength ? 0 : delayWriteIndex + 1;

    for (int c = 0; c < channels; ++c)
    {
        // Channels beyond the prepared lines share the last one: each overwrites the same slot,
        // and all read the same older sample.
        auto& line = delayLines[std::min ((size_t) c, delayLines.size() - 1)];
        line[(size_t) delayWriteIndex] = vocal[c][index];
        vocal[c][index] = line[(size_t) r] * rampGain;
    }

    delayWriteIndex = r;
}

// Leaves smoothedGainDb, the published values and the history countdown untouched, so the next
// process call ramps back towards the gain the ride had before.
void RideOracle::processBypassed (float* const* vocal, int vocalChannels, int numSamples)
{
    const FlushDenormals flushing;

    if (numSamples <= 0 || delayLines.empty())
        return;

    // The lookahead stays; the gain ramps to unity a control step at a time, and the
    // detectors rest.
    for (int i = 0; i < numSamples; ++i)
    {
        controlCountdown -= 1;

        if (controlCountdown <= 0)
        {
            controlCountdown = 16;
            rampStep = (1.0f - rampGain) * 0.0625f;
        }

        rampGain += rampStep;
        delay (vocal, std::min (vocalChannels, 8), i);
    }
}
} // namespace oracle
