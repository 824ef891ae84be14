#pragma once

#include <vector>

namespace tovel::e2e
{
/** A stretch of the test phrase, in samples from its start. */
struct Segment
{
    int start = 0;
    int length = 0;
};

/** The mono signal played into the standalone program, and where its parts lie.

    The probe is noise far below Ignore Below, so the ride never moves and the program
    must pass it at exactly 0 dB: that is where the delay is measured. The two tones are
    steady and voiced: one so far below the Target that Range Up has to stop the ride,
    one a few dB below it, so the ride settles short of the limit.
*/
struct TestPhrase
{
    int sampleRate = 48000;
    std::vector<float> samples;
    Segment probe;
    Segment farBelowTarget;
    Segment nearTarget;
};

/** Mean power, in dB, of the two tones; the probe's RMS level in dBFS. */
constexpr double probeLevelDb = -85.0;
constexpr double farBelowTargetLevelDb = -50.0;
constexpr double nearTargetLevelDb = -36.0;

TestPhrase makeTestPhrase (int sampleRate);

/** The delay, 0..maxLag, at which the recording matches the reference segment best
    (largest cross-correlation). */
int findLag (const std::vector<float>& reference, Segment segment, const std::vector<float>& recorded, int maxLag);

/** Largest |recorded[n + lag] - reference[n]| over the segment, relative to the segment's peak. */
double relativeDeviation (const std::vector<float>& reference, Segment segment, const std::vector<float>& recorded, int lag);

/** The gain in dB from reference to recording, measured in consecutive windows of
    windowLength samples that lie wholly inside the segment. */
std::vector<double> windowGainsDb (const std::vector<float>& reference,
                                   Segment segment,
                                   const std::vector<float>& recorded,
                                   int lag,
                                   int windowLength);

} // namespace tovel::e2e
