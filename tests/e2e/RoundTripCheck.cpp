#include "RoundTripCheck.h"

#include <algorithm>
#include <numeric>

namespace tovel::e2e
{
namespace
{
constexpr int maxLag = 4096;

/** The last second of a tone, less its final 50 ms, where the ride has settled. */
Segment settledPart (Segment tone, int sampleRate)
{
    const auto tail = sampleRate / 20;
    return { tone.start + tone.length - sampleRate - tail, sampleRate };
}

double mean (const std::vector<double>& values)
{
    return values.empty() ? 0.0 : std::accumulate (values.begin(), values.end(), 0.0) / (double) values.size();
}

double maxOf (const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element (values.begin(), values.end());
}

double minOf (const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::min_element (values.begin(), values.end());
}
} // namespace

juce::StringArray checkRoundTrip (const TestPhrase& phrase, const Recording& recording, const ExpectedRide& expected, juce::String& summary)
{
    juce::StringArray faults;
    const auto& in = phrase.samples;

    // The server runs synchronously, so a late period delays the graph but loses nothing;
    // a gap would show up below as a probe that no longer matches or a ride that jumps.
    summary << "late JACK periods during the take: " << recording.xruns << "\n";

    // The graph's own delay, from the player's output looped straight back.
    const auto graphLag = findLag (in, phrase.probe, recording.direct, maxLag);
    const auto graphDeviation = graphLag >= 0 ? relativeDeviation (in, phrase.probe, recording.direct, graphLag) : 1.0;

    if (graphLag < 0 || graphDeviation > 1e-6)
        faults.add ("the direct loop does not return the probe (lag " + juce::String (graphLag) + ", deviation " + juce::String (graphDeviation) + ")");

    const auto lag = findLag (in, phrase.probe, recording.ridden[0], maxLag);
    const auto programLag = lag - graphLag;
    summary << "graph delay " << graphLag << " samples, round trip " << lag << " samples, program delay " << programLag << " samples\n";

    if (lag < 0)
    {
        faults.add ("the probe does not come back from the program at all");
        return faults;
    }

    if (programLag != expected.lookaheadSamples)
        faults.add ("the program delays by " + juce::String (programLag) + " samples, expected the lookahead of " + juce::String (expected.lookaheadSamples));

    // Far below Ignore Below the ride stays at exactly 0 dB: the output is the input, delayed.
    const auto probeDeviation = relativeDeviation (in, phrase.probe, recording.ridden[0], lag);
    summary << "probe deviation at 0 dB " << juce::String (probeDeviation, 9) << "\n";

    if (probeDeviation > 1e-5)
        faults.add ("below Ignore Below the output is not the delayed input (deviation " + juce::String (probeDeviation) + ")");

    auto channelDifference = 0.0;

    for (size_t i = 0; i < recording.ridden[0].size(); ++i)
        channelDifference = std::max (channelDifference, (double) std::abs (recording.ridden[0][i] - recording.ridden[1][i]));

    if (channelDifference > 1e-7)
        faults.add ("the two output channels differ by up to " + juce::String (channelDifference) + " for the same input");

    const auto window = phrase.sampleRate / 50;
    const auto farGains = windowGainsDb (in, phrase.farBelowTarget, recording.ridden[0], lag, window);
    const auto farSettled = windowGainsDb (in, settledPart (phrase.farBelowTarget, phrase.sampleRate), recording.ridden[0], lag, window);
    const auto nearSettled = windowGainsDb (in, settledPart (phrase.nearTarget, phrase.sampleRate), recording.ridden[0], lag, window);

    summary << "tone " << farBelowTargetLevelDb << " dB: settled gain " << juce::String (mean (farSettled), 2)
            << " dB, highest " << juce::String (maxOf (farGains), 2) << " dB\n";
    summary << "tone " << nearTargetLevelDb << " dB: settled gain " << juce::String (mean (nearSettled), 2) << " dB ("
            << juce::String (minOf (nearSettled), 2) << " .. " << juce::String (maxOf (nearSettled), 2) << ")\n";

    // The quiet tone asks for far more than Range Up: the ride must stop at the limit.
    if (std::abs (mean (farSettled) - expected.rangeUpDb) > 0.25)
        faults.add ("the quiet tone settles at " + juce::String (mean (farSettled), 2) + " dB, expected Range Up " + juce::String (expected.rangeUpDb, 1) + " dB");

    if (maxOf (farGains) > expected.rangeUpDb + 0.05)
        faults.add ("the ride overshoots Range Up: " + juce::String (maxOf (farGains), 2) + " dB");

    // The tone just below the Target asks for target - level = +6 dB less the envelope's
    // lean toward peaks (a steady tone's peaks are 3 dB above its mean), so the ride
    // lands between +3 and +6 dB. With the default Target of -18 dB it would hit Range Up.
    const auto asked = expected.targetDb - nearTargetLevelDb;

    if (mean (nearSettled) < asked - 3.5 || mean (nearSettled) > asked + 0.5)
        faults.add ("the tone near the Target settles at " + juce::String (mean (nearSettled), 2) + " dB, expected " + juce::String (asked - 3.0, 1) + " .. " + juce::String (asked, 1) + " dB");

    if (maxOf (nearSettled) - minOf (nearSettled) > 0.5)
        faults.add ("the ride on a steady tone does not settle: it moves by " + juce::String (maxOf (nearSettled) - minOf (nearSettled), 2) + " dB");

    return faults;
}

} // namespace tovel::e2e
