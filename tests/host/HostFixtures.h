#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>

/** Paths of the built bundles, and the audio fixtures that the hosted plug-ins and the
    processor used directly are compared on. */
namespace hostfixtures
{
/** Tovel.vst3, the bundle folder around the module, or the one named by the
    environment variable TOVEL_VST3_BUNDLE. */
juce::File vst3Bundle();

/** Tovel.vst3/Contents/<arch>-linux/Tovel.so. */
juce::File vst3Module();

/** Tovel.lv2, the bundle folder. */
juce::File lv2Bundle();

/** The order of the three buses' channels in one processing buffer: vocal left and
    right, then beat left and right; the output replaces the vocal channels. */
constexpr int bufferChannels = 4;

/** Three seconds of a stereo "vocal" that moves between loud phrases, quiet phrases
    and gaps, over a pulsing stereo "beat" in the sidechain channels. */
juce::AudioBuffer<float> makeRideInput (double sampleRate);

/** Processes a copy of input in blocks of blockSize samples and returns the two
    output channels. The processor must already be prepared. */
juce::AudioBuffer<float> render (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize);

/** The first sample index where the two buffers differ, or -1 when every sample of
    every channel is identical (and the sizes match). */
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** The latency the host knows of processor, after letting the message loop deliver a
    change of it for up to two seconds until it equals expected. Hosts learn of a new
    latency asynchronously (VST3's restartComponent, LV2's latency port). */
int latencyOnceReported (juce::AudioProcessor& processor, int expected);

/** Checks the buses a host sees: inputs "Vocal" and "Beat", output "Output", all
    stereo (and enabled, where the format reports it). */
void expectTovelBuses (juce::AudioProcessor& instance, bool expectEnabled);

/** Sets parameter index of processor to a normalised value through the host path. */
void setNormalised (juce::AudioProcessor& processor, int index, float value);

/** The normalised parameter values that make the ride comparison exercise every path:
    a lower Target (-21 dB), full Follow Beat (so the sidechain matters) and 6 dB of
    Breaths. LV2 carries parameters as plain values: these convert between plain and
    normalised without rounding, so every format sees exactly the same settings. */
void applyComparisonSettings (juce::AudioProcessor& processor);

/** The settings of applyComparisonSettings: parameter names and normalised values. */
inline constexpr std::pair<const char*, float> comparisonSettings[] {
    { "Target", 0.5f }, { "Follow Beat", 1.0f }, { "Breaths", 0.5f }
};

/** Sets HOME to an empty folder while it lives, so that hosts' default search
    folders (~/.lv2) cannot show an installed copy instead of the built bundle. */
class ScopedEmptyHome final
{
public:
    ScopedEmptyHome();
    ~ScopedEmptyHome();

private:
    juce::TemporaryFile folder;
    juce::String previous;
    bool hadPrevious = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedEmptyHome)
};
} // namespace hostfixtures
