/*
 * Puts a yellow label into the window's own title bar and refits it whenever the window is
 * resized. The constructor fills and places it once; later calls to place() come through the
 * component listener.
 */
#include "SetAsideNotice.h"

namespace tovel
{
namespace
{
// Clear of the framework's Options button at the title bar's left, and of the window's
// own buttons at its right.
constexpr int leftOfLine = 76;
constexpr int rightMargin = 100;
} // namespace

juce::String SetAsideNotice::textFor (const juce::File& keptAs)
{
    return "The settings were damaged: kept as " + keptAs.getFileName() + ", started on defaults";
}

SetAsideNotice::SetAsideNotice (juce::DocumentWindow& windowToNotify, const juce::File& keptAs)
    : window (windowToNotify)
{
    line.setText (textFor (keptAs), juce::dontSendNotification);
    line.setTooltip (keptAs.getFullPathName());
    line.setJustificationType (juce::Justification::centredLeft);
    line.setColour (juce::Label::backgroundColourId, juce::Colour (0xffffd54f));
    line.setColour (juce::Label::textColourId, juce::Colours::black);
    // The qualified call makes the line a child of the window itself, not of its content, which
    // lies below the title bar.
    window.Component::addAndMakeVisible (line);
    window.addComponentListener (this);
    place();
}

SetAsideNotice::~SetAsideNotice()
{
    // The window holds a plain pointer to this listener, so it must outlive the notice.
    window.removeComponentListener (this);
}

void SetAsideNotice::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized)
        place();
}

void SetAsideNotice::place()
{
    const auto height = window.getTitleBarHeight();
    // A 500 px wide window with a 26 px title bar gives 324 by 20; below 176 px the width stays 0.
    line.setBounds (leftOfLine, 4, juce::jmax (0, window.getWidth() - leftOfLine - rightMargin), juce::jmax (0, height - 6));
    line.toFront (false);
}

} // namespace tovel
