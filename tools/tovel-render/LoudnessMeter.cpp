#include "LoudnessMeter.h"

#include <ebur128.h>

#include <cmath>

struct LoudnessMeter::Measurement
{
    ebur128_state* state = nullptr;

    ~Measurement()
    {
        if (state != nullptr)
            ebur128_destroy (&state);
    }
};

LoudnessMeter::LoudnessMeter (int channels, double sampleRate)
    : measurement (std::make_unique<Measurement>())
{
    measurement->state = ebur128_init ((unsigned int) channels, (unsigned long) std::lround (sampleRate), EBUR128_MODE_I | EBUR128_MODE_LRA);
}

LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::isValid() const noexcept
{
    return measurement->state != nullptr;
}

void LoudnessMeter::add (const juce::AudioBuffer<float>& block, int start, int numFrames)
{
    auto* state = measurement->state;

    if (state == nullptr || numFrames <= 0)
        return;

    const int channels = (int) state->channels;
    interleaved.resize ((size_t) numFrames * (size_t) channels);

    for (int c = 0; c < channels; ++c)
    {
        const float* source = block.getReadPointer (c, start);

        for (int i = 0; i < numFrames; ++i)
            interleaved[(size_t) (i * channels + c)] = source[i];
    }

    ebur128_add_frames_float (state, interleaved.data(), (size_t) numFrames);
}

double LoudnessMeter::integratedLoudness() const
{
    auto* state = measurement->state;
    double value = -HUGE_VAL;

    if (state == nullptr || ebur128_loudness_global (state, &value) != EBUR128_SUCCESS)
        return -HUGE_VAL;

    return value;
}

double LoudnessMeter::loudnessRange() const
{
    auto* state = measurement->state;
    double value = 0.0;

    if (state == nullptr || ebur128_loudness_range (state, &value) != EBUR128_SUCCESS)
        return 0.0;

    return value;
}
