#pragma once

#include "StandaloneWindow.h"

namespace tovel
{
//==============================================================================
/** One line in the window's title bar, beside the Options button, saying that the
    settings file was set aside and where it went: the program has started on its
    defaults, and a user who only sees the window should know why and where the old file
    is. A click on the line dismisses it; it is shown at one start only, since the next
    start finds the fresh settings file. */
class SetAsideNotice final : private juce::ComponentListener
{
public:
    SetAsideNotice (juce::DocumentWindow& window, const juce::File& keptAs);
    ~SetAsideNotice() override;

    /** The line shown, for a settings file kept as keptAs. */
    static juce::String textFor (const juce::File& keptAs);

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void place();

    /** Hidden by a click: the user has read it. */
    struct Line final : public juce::Label
    {
        void mouseUp (const juce::MouseEvent&) override { setVisible (false); }
    };

    juce::DocumentWindow& window;
    Line line;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SetAsideNotice)
};

} // namespace tovel
