#pragma once

#include "StandaloneWindow.h"

namespace tovel
{
//==============================================================================
/** Keeps the whole editor visible below the framework's "Audio input is muted" bar.

    The framework's window makes room for the bar by growing its content, but where the
    window does not follow (seen with a window manager on Linux and under Wine, where
    the program starts muted) the bar pushes the editor down and its bottom, the status
    line, is cut off. This watches the window's content and, whenever the editor does not
    fit below the bar, grows the window by what is missing; should the window still not
    grow, it lays the content out again, which scales the editor into the room left. */
class MutedNoticeFit final : private juce::ComponentListener,
                             private juce::Value::Listener,
                             private juce::AsyncUpdater
{
public:
    explicit MutedNoticeFit (juce::StandaloneFilterWindow& window);
    ~MutedNoticeFit() override;

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentChildrenChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;
    void valueChanged (juce::Value&) override;
    void handleAsyncUpdate() override;

    void watchContent();
    void fit();

    juce::StandaloneFilterWindow& window;
    juce::Component* content = nullptr;
    juce::Value inputMuted;
    int triesWithoutRoom = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MutedNoticeFit)
};

} // namespace tovel
