// The ride engine: everything Tovel does to the audio happens in processBlock.
//
// Per block the parameters are read once; the block is cut into sub-blocks that end at
// history points. Per sample the vocal is summed to mono, weighted by the detector
// filters, squared and smoothed; a 10 ms gate with a 0.15 s hold decides whether the
// voice is active; every 16 samples the gain computer moves the gain toward the Target
// and sets a linear ramp. The ramp is then applied to the vocal delayed by the lookahead.
//
// The float/double boundaries below are part of the behaviour: the signal path, the
// filters and the ramp are float; powers, envelopes and the gain computer are double.

#include "TovelProcessor.h"

#include <cmath>

namespace
{
constexpr int maxVocalChannels = 8;
constexpr int maxBeatChannels = 2;
constexpr int controlPeriod = 16;

// Non-finite samples (and values so large that no audio carries them) reach the
// detectors as silence, so one bad sample cannot poison the filters and envelopes.
// The audio path itself passes every sample through untouched.
constexpr float detectorInputLimit = 1.0e30f;

inline float sanitiseForDetector (float x) noexcept
{
    return std::abs (x) <= detectorInputLimit ? x : 0.0f;
}

inline double onePole (double input, double state, double oneMinusCoeff) noexcept
{
    return (input - state) * oneMinusCoeff + state;
}

inline double powerToDb (double power) noexcept
{
    return 10.0 * std::log10 (power + 1e-12);
}

inline double limit (double value, double lo, double hi) noexcept
{
    return value > hi ? hi : (value < lo ? lo : value);
}

enum ChannelShape
{
    noChannels,
    monoChannel,
    stereoChannels,
    manyChannels
};

template <int channelShape>
inline float monoSample (const float* const* vocal, int channels, int i, float inverse) noexcept
{
    if constexpr (channelShape == noChannels)
    {
        return 0.0f * inverse;
    }
    else if constexpr (channelShape == monoChannel)
    {
        return vocal[0][i] * inverse;
    }
    else if constexpr (channelShape == stereoChannels)
    {
        return (vocal[0][i] + vocal[1][i]) * inverse;
    }
    else
    {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += vocal[c][i];
        return sum * inverse;
    }
}
} // namespace

//==============================================================================
TovelProcessor::BlockParameters TovelProcessor::readBlockParameters() const noexcept
{
    BlockParameters p {};
    p.target = getRawValue (targetIndex);
    p.up = getRawValue (upIndex);
    p.down = getRawValue (downIndex);
    p.speed = getRawValue (speedIndex);
    p.floor = getRawValue (floorIndex);
    p.quiet = getRawValue (quietIndex);
    p.beat = getRawValue (beatIndex);
    p.output = getRawValue (outputIndex);
    p.tovel = getRawValue (tovelIndex);
    p.mode = (int) getRawValue (modeIndex);
    p.deess = getRawValue (deessIndex);
    return p;
}

void TovelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    auto vocalBuffer = getBusBuffer (buffer, true, 0);
    const int vocalChannels = juce::jmin (vocalBuffer.getNumChannels(), maxVocalChannels);
    const int numSamples = buffer.getNumSamples();

    int beatChannels = 0;
    juce::AudioBuffer<float> beatBuffer;

    if (getBusCount (true) > 1 && getBus (true, 1)->isEnabled())
    {
        beatBuffer = getBusBuffer (buffer, true, 1);
        beatChannels = juce::jmin (beatBuffer.getNumChannels(), maxBeatChannels);
    }

    const auto params = readBlockParameters();

    // Unprepared (no delay lines yet): nothing can be delayed, so nothing is touched.
    if (numSamples <= 0 || rideState.delayLines.empty())
        return;

    float* vocal[maxVocalChannels] {};
    const float* beat[maxBeatChannels] {};

    for (int offset = 0; offset < numSamples;)
    {
        const int length = juce::jmin (numSamples - offset, historyCountdown);

        for (int c = 0; c < vocalChannels; ++c)
            vocal[c] = vocalBuffer.getWritePointer (c) + offset;

        for (int c = 0; c < beatChannels; ++c)
            beat[c] = beatBuffer.getReadPointer (c) + offset;

        processSubBlock ({ vocal, vocalChannels, beat, beatChannels, length }, params);
        offset += length;
    }
}

void TovelProcessor::processSubBlock (const SubBlock& block, const BlockParameters& params) noexcept
{
    auto& s = rideState;

    if (params.speed != s.lastSpeed || params.floor != s.lastFloor)
        updateSpeedDependentCoefficients (params.speed, params.floor);

    if (s.beatReferenceReset.exchange (false))
    {
        s.beatReferenceCount = 0;
        s.beatReferenceSum = 0.0;
    }

    runDetectorAndGain (block, params);
    applyDelayAndGain (block);

    s.currentGainDb = (float) s.smoothedGainDb;
    s.vocalActive = s.heldActive;
    beatPresent = block.beatChannels > 0 && s.beatLevelDb.load() > -90.0f;

    historyCountdown -= block.length;

    if (historyCountdown <= 0)
    {
        historyCountdown = historyPeriod;
        writeHistoryPoint (params.output);
    }
}

void TovelProcessor::updateSpeedDependentCoefficients (float speed, float floor) noexcept
{
    auto& s = rideState;
    s.lastSpeed = speed;
    s.lastFloor = floor;

    const double sr = s.sampleRate.load();
    const double share = juce::jlimit (0.0, 1.0, speed / 100.0);
    const double timeConstant = std::pow (0.12, share);

    s.releaseCoeff = std::exp (-1.0 / (timeConstant * 0.5 * sr));
    s.upCoeff = std::exp (-16.0 / (timeConstant * sr));
    s.downCoeff = std::exp (-16.0 / (timeConstant * 0.4 * sr));
    s.floorPower = std::pow (10.0, floor / 10.0);
}

//==============================================================================
// The detector, gate, beat follower, Learn and gain computer, sample by sample. The
// loop is instantiated per channel shape, de-ess on/off and beat on/off so that none of
// those decisions is taken inside it.
void TovelProcessor::runDetectorAndGain (const SubBlock& block, const BlockParameters& params) noexcept
{
    const bool deEss = params.deess / 100.0f > 0.0f;
    const bool hasBeat = block.beatChannels > 0;

    switch (block.vocalChannels)
    {
        case 0:  runDetectorLoopFor<noChannels> (block, params, deEss, hasBeat); break;
        case 1:  runDetectorLoopFor<monoChannel> (block, params, deEss, hasBeat); break;
        case 2:  runDetectorLoopFor<stereoChannels> (block, params, deEss, hasBeat); break;
        default: runDetectorLoopFor<manyChannels> (block, params, deEss, hasBeat); break;
    }
}

template <int channelShape>
void TovelProcessor::runDetectorLoopFor (const SubBlock& block, const BlockParameters& params,
                                         bool deEss, bool hasBeat) noexcept
{
    if (deEss)
        hasBeat ? runDetectorLoop<channelShape, true, true> (block, params)
                : runDetectorLoop<channelShape, true, false> (block, params);
    else
        hasBeat ? runDetectorLoop<channelShape, false, true> (block, params)
                : runDetectorLoop<channelShape, false, false> (block, params);
}

template <int channelShape, bool deEss, bool hasBeat>
void TovelProcessor::runDetectorLoop (const SubBlock& block, const BlockParameters& params) noexcept
{
    auto& s = rideState;
    const auto* const* vocal = block.vocal;
    const auto* const* beat = block.beat;
    const int vocalChannels = block.vocalChannels;
    const int beatChannels = block.beatChannels;
    const int length = block.length;

    bool learning = s.learnActive.load();

    if (s.learnRestart.exchange (false))
    {
        s.learnSum = 0.0;
        s.learnCount = 0;
    }

    const float outputGain = std::pow (10.0f, params.output / 20.0f);
    const int learnLength = (int) (s.learnSeconds * s.sampleRate.load());
    const float inverse = 1.0f / (float) (vocalChannels > 1 ? vocalChannels : 1);
    const float deEssAmount = params.deess / 100.0f;

    const double oneMinusFast = 1.0 - s.fastCoeff;
    const double oneMinusAttack = 1.0 - s.attackCoeff;
    const double oneMinusRelease = 1.0 - s.releaseCoeff;
    const double oneMinusBeat = 1.0 - s.beatCoeff;
    const double floorPower = s.floorPower;

    auto vocalFilters = s.vocalFilters;
    auto beatShelf = s.beatFilters[0];
    auto beatHighPass = s.beatFilters[1];
    double fastPower = s.fastPower;
    double levelPower = s.levelPower;
    double beatPower = s.beatPower;
    float* gains = gainScratch.data();

    for (int i = 0; i < length; ++i)
    {
        const float x = sanitiseForDetector (monoSample<channelShape> (vocal, vocalChannels, i, inverse));

        const float y2 = vocalFilters[1].process (vocalFilters[0].process (x));
        float y = y2;

        if constexpr (deEss)
        {
            const float y3 = vocalFilters[2].process (y2);
            y = (y3 - y2) * deEssAmount + y2;
        }

        const double p = (double) y * (double) y;
        fastPower = onePole (p, fastPower, oneMinusFast);
        const bool voiced = fastPower >= floorPower;

        if (voiced)
            levelPower = onePole (p, levelPower, p > levelPower ? oneMinusAttack : oneMinusRelease);

        if constexpr (hasBeat)
        {
            float xb = beat[0][i];
            if (beatChannels > 1)
                xb = (xb + beat[1][i]) * 0.5f;

            const float yb = beatHighPass.process (beatShelf.process (sanitiseForDetector (xb)));
            const double pb = (double) yb * (double) yb;
            beatPower = onePole (pb, beatPower, oneMinusBeat);

            if (beatPower > 1e-6 && s.beatReferenceCount < s.beatReferenceLength)
            {
                s.beatReferenceSum += pb;

                if (++s.beatReferenceCount == s.beatReferenceLength)
                    s.beatReferenceDb = powerToDb (s.beatReferenceSum / s.beatReferenceLength);
            }
        }

        if (voiced)
        {
            s.heldActive = true;
            s.holdCounter = s.holdLength;
        }
        else if (s.holdCounter > 0)
        {
            --s.holdCounter;
        }
        else
        {
            s.heldActive = false;
        }

        if (learning && voiced)
        {
            s.learnSum += levelPower;

            if (++s.learnCount >= learnLength)
            {
                s.learnActive = false;
                s.learnedTargetDb = (float) powerToDb (s.learnSum / s.learnCount.load());
                s.learnReady = true;
                learning = false;
            }
        }

        if (--s.controlCountdown <= 0)
        {
            s.controlCountdown = controlPeriod;
            s.levelPower = levelPower;
            s.beatPower = beatPower;
            controlStep (hasBeat, params, outputGain);
        }

        s.rampGain += s.rampStep;
        gains[i] = s.rampGain;
    }

    s.vocalFilters = vocalFilters;
    s.beatFilters[0] = beatShelf;
    s.beatFilters[1] = beatHighPass;
    s.fastPower = fastPower;
    s.levelPower = levelPower;
    s.beatPower = beatPower;
}

void TovelProcessor::controlStep (bool hasBeat, const BlockParameters& params, float outputGain) noexcept
{
    auto& s = rideState;

    const double levelDb = powerToDb (s.levelPower);
    double lift = 0.0;

    if (hasBeat)
    {
        const double beatDb = powerToDb (s.beatPower);
        s.beatLevelDb = (float) beatDb;

        if (s.beatReferenceCount >= s.beatReferenceLength && beatDb > -60.0)
            lift = limit ((beatDb - s.beatReferenceDb) * (double) params.beat / 100.0, -6.0, 6.0);

        s.beatLiftDb = (float) lift;
    }

    double gainTarget = 0.0;
    double coeff = s.returnCoeff;

    if (params.mode == (int) AutomationMode::read)
    {
        gainTarget = limit ((double) params.tovel, -24.0, 24.0);
        coeff = s.readCoeff;
    }
    else if (s.heldActive)
    {
        gainTarget = limit ((double) params.target + lift - levelDb, -(double) params.down, (double) params.up);
        coeff = gainTarget > s.smoothedGainDb ? s.upCoeff : s.downCoeff;
    }
    else if (params.quiet > 0.01f)
    {
        gainTarget = -(double) params.quiet;
        coeff = s.breathCoeff;
    }

    s.smoothedGainDb = (gainTarget - s.smoothedGainDb) * (1.0 - coeff) + s.smoothedGainDb;

    const float rampTarget = std::pow (10.0f, (float) s.smoothedGainDb / 20.0f) * outputGain;
    s.rampStep = (rampTarget - s.rampGain) * 0.0625f;

    s.vocalLevelDb = (float) levelDb;
}

//==============================================================================
// The lookahead: each channel's line holds lookaheadSamples + 1 samples; writing at the
// write index and reading one past it delays by exactly lookaheadSamples.
void TovelProcessor::applyDelayAndGain (const SubBlock& block) noexcept
{
    auto& s = rideState;
    float* const* vocal = block.vocal;
    const int vocalChannels = block.vocalChannels;
    const int length = block.length;
    const int lineLength = s.lookaheadSamples + 1;
    const int lineCount = (int) s.delayLines.size();
    const float* gains = gainScratch.data();
    const int start = s.delayWriteIndex;

    if (vocalChannels <= lineCount)
    {
        for (int c = 0; c < vocalChannels; ++c)
        {
            float* line = s.delayLines[(size_t) c].data();
            float* x = vocal[c];
            int w = start;

            for (int i = 0; i < length;)
            {
                // A run in which the read position (w + 1) does not wrap.
                const int run = juce::jmin (length - i, lineLength - 1 - w);

                for (int k = 0; k < run; ++k)
                {
                    const float delayed = line[w + 1 + k];
                    line[w + k] = x[i + k];
                    x[i + k] = delayed * gains[i + k];
                }

                i += run;
                w += run;

                if (i < length)
                {
                    line[w] = x[i];
                    x[i] = line[0] * gains[i];
                    w = 0;
                    ++i;
                }
            }
        }
    }
    else
    {
        // More channels than lines (a host that skipped prepareToPlay after a layout
        // change): the extra channels share the last line, sample by sample.
        int w = start;

        for (int i = 0; i < length; ++i)
        {
            const int r = w + 1 == lineLength ? 0 : w + 1;

            for (int c = 0; c < vocalChannels; ++c)
            {
                auto& line = s.delayLines[(size_t) juce::jmin (c, lineCount - 1)];
                line[(size_t) w] = vocal[c][i];
                vocal[c][i] = line[(size_t) r] * gains[i];
            }

            w = r;
        }
    }

    s.delayWriteIndex = (start + length) % lineLength;
}
