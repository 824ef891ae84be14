/*
 * Puts the processor into a fixed, repeatable state without running audio through it: the
 * parameters first, then every point of the history ring, then the live values, whose level and
 * gain are copied from the ring's newest point so that they agree with it.
 */
#include "SnapshotScene.h"

#include <cmath>

void loadSnapshotScene (TovelProcessor& processor)
{
    const std::pair<const char*, float> settings[] = {
        { "target", -18.0f },
        { "floor", -45.0f },
        { "up", 9.0f },
        { "down", 6.0f },
        { "beat", 50.0f },
        { "output", 0.0f },
        { "mode", 0.0f },
    };

    for (const auto& [id, value] : settings)
        setParameterPlainValue (processor.parameters.getParameter (id), value);

    // Three phrases (seconds 0.4 to 3.3, 4.1 to 6.8, 7.5 to the end) with silence between.
    const auto sung = [] (double t)
    { return (t > 0.4 && t < 3.3) || (t > 4.1 && t < 6.8) || t > 7.5; };

    const float target = -18.0f;
    double gain = 0.0;
    const int newest = 417;

    for (int age = 0; age < historySize; ++age)
    {
        const double t = age / 60.0;
        const bool active = sung (t);
        const double level = active ? -24.0 + 7.0 * std::sin (t * 2.3) + 3.0 * std::sin (t * 9.1) : -58.0 + 2.0 * std::sin (t * 5.0);
        const double wanted = active ? juce::jlimit (-6.0, 9.0, (double) target - level) : 0.0;
        // The gain covers 8 % of the remaining distance per point, so it glides: from 0 towards 9
        // dB it reaches 0.72, then 1.38.
        gain += (wanted - gain) * 0.08;

        // Age 0 is the oldest point and lands just after newest; the last age lands on newest
        // itself, which must stay below historySize.
        auto& point = processor.history[(size_t) ((newest + 1 + age) % historySize)];
        point.inDb = (float) level;
        point.outDb = (float) (level + gain);
        point.gainDb = (float) gain;
        point.beatDb = -30.0f;
        point.active = active;
    }

    processor.historyWriteIndex = newest;

    const auto& last = processor.history[(size_t) newest];
    processor.rideState.vocalLevelDb = last.inDb.load();
    processor.rideState.currentGainDb = last.gainDb.load();
    processor.rideState.beatLiftDb = 1.2f;
    processor.rideState.vocalActive = true;
    processor.beatPresent = true;
}
