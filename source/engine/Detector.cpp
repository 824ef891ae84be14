#include "Detector.h"

void Detector::prepare (double sampleRate) noexcept
{
    DetectorChain vocal, beat;
    designDetectorFilters (vocal, sampleRate);
    designDetectorFilters (beat, sampleRate);
#if TOVEL_DETECTOR_SIMD
    sections = { { vocal[0], beat[0] }, { vocal[1], beat[1] }, { vocal[2], Biquad {} } };
#else
    sections = { vocal, beat };
#endif
}

DetectorChain Detector::getVocalFilters() const noexcept
{
#if TOVEL_DETECTOR_SIMD
    return { sections.shelf.vocal(), sections.highPass.vocal(), sections.lowPass.vocal() };
#else
    return sections.vocal;
#endif
}

void mixForDetector (const float* const* channels, int count, int offset, int length, float* mono) noexcept
{
    // Each layout a loop of its own, so the common ones carry no channel loop.
    switch (count)
    {
        case 0:
            for (int i = 0; i < length; ++i)
                mono[i] = 0.0f;
            break;

        case 1:
            for (int i = 0; i < length; ++i)
                mono[i] = sanitiseForDetector (channels[0][offset + i]);
            break;

        case 2:
            for (int i = 0; i < length; ++i)
                mono[i] = sanitiseForDetector ((channels[0][offset + i] + channels[1][offset + i]) * 0.5f);
            break;

        default:
            for (int i = 0; i < length; ++i)
            {
                float sum = channels[0][offset + i];

                for (int c = 1; c < count; ++c)
                    sum += channels[c][offset + i];

                mono[i] = sanitiseForDetector (sum * (1.0f / (float) count));
            }
            break;
    }
}
