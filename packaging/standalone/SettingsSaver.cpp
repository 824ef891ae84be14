#include "SettingsSaver.h"

namespace tovel
{
namespace
{
constexpr int pollIntervalMs = 250;
// A knob being turned changes the state at every poll: it is saved once it rests, or
// at the latest this long after its first unsaved change.
constexpr juce::uint32 quietBeforeSaveMs = 500;
constexpr juce::uint32 longestWaitMs = 1500;
} // namespace

SettingsSaver::SettingsSaver (juce::PropertiesFile& settingsToKeep, juce::StandaloneFilterWindow& windowToWatch)
    : settings (settingsToKeep), window (windowToWatch)
{
    // What the program started with is in the file already.
    writtenState = stateOf (window);
    writtenPosition = window.getPosition();
    startTimer (pollIntervalMs);
}

SettingsSaver::~SettingsSaver()
{
    stopTimer();
}

juce::MemoryBlock SettingsSaver::stateOf (juce::StandaloneFilterWindow& window)
{
    juce::MemoryBlock state;

    if (auto* processor = window.getAudioProcessor())
        processor->getStateInformation (state);

    return state;
}

void SettingsSaver::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();

    if (noteChanges())
        lastChange = now;

    // The framework's own writes (audio set-up, input mute) go out with ours.
    if (! unsaved && settings.needsToBeSaved())
    {
        unsaved = true;
        firstUnsaved = lastChange = now;
    }

    if (unsaved && (now - lastChange >= quietBeforeSaveMs || now - firstUnsaved >= longestWaitMs))
        write();
}

bool SettingsSaver::noteChanges()
{
    auto state = stateOf (window);
    const auto position = window.getPosition();

    if (state == writtenState && position == writtenPosition)
        return false;

    if (state != writtenState)
    {
        settings.setValue ("filterState", state.toBase64Encoding());
        writtenState = std::move (state);
    }

    if (position != writtenPosition)
    {
        settings.setValue ("windowX", position.x);
        settings.setValue ("windowY", position.y);
        writtenPosition = position;
    }

    if (! unsaved)
    {
        unsaved = true;
        firstUnsaved = juce::Time::getMillisecondCounter();
    }

    return true;
}

void SettingsSaver::write()
{
    // A failed save stays unsaved and is tried again at the next poll.
    unsaved = ! settings.saveIfNeeded();

    if (unsaved)
        firstUnsaved = lastChange = juce::Time::getMillisecondCounter();
}

void SettingsSaver::saveNow()
{
    noteChanges();
    write();
}

} // namespace tovel
