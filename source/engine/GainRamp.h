#pragma once

/** The control grid: a control step falls every 16 samples, on the sample where the
    countdown reaches 0 (the first one after a prepare). */
class ControlClock
{
public:
    static constexpr int period = 16;

    void restart() noexcept { countdown = 0; }

    /** Counts one sample; true on the sample a control step falls on. */
    bool tick() noexcept
    {
        if (--countdown > 0)
            return false;

        countdown = period;
        return true;
    }

private:
    int countdown = 0;
};

/** The gain applied to the vocal: each control step sets a linear ramp that reaches its
    target over the next 16 samples, so the gain never jumps. Float, as the audio is. */
class GainRamp
{
public:
    void restart() noexcept
    {
        gain = 1.0f;
        step = 0.0f;
    }

    void rampTo (float target) noexcept { step = (target - gain) * 0.0625f; }

    /** The gain of the next sample. */
    float next() noexcept
    {
        gain += step;
        return gain;
    }

private:
    float gain = 1.0f;
    float step = 0.0f;
};
