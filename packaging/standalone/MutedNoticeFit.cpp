/*
 * Watches a standalone window, its current content and the mute value, and answers their changes
 * with one deferred pass on the message thread. The pass first moves the listener to whatever
 * content the window now has, then compares the editor's area with the lowest edge of the other
 * visible children. If the editor does not fit, the pass asks for a taller window, and after two
 * such tries in a row it lays the content out again instead.
 */
#include "MutedNoticeFit.h"

namespace tovel
{
namespace
{
juce::AudioProcessorEditor* editorIn (juce::Component& content)
{
    for (auto* child : content.getChildren())
        if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (child))
            return editor;

    return nullptr;
}

/** The bottom of whatever the framework shows above the editor (its notice bar), or 0. */
int bottomOfNotice (juce::Component& content, const juce::Component& editor)
{
    auto bottom = 0;

    for (auto* child : content.getChildren())
        if (child != &editor && child->isVisible())
            bottom = juce::jmax (bottom, child->getBottom());

    return bottom;
}
} // namespace

MutedNoticeFit::MutedNoticeFit (juce::StandaloneFilterWindow& windowToFit)
    : window (windowToFit)
{
    // Sharing the holder's value source is what makes a change of the mute setting arrive in
    // valueChanged.
    inputMuted.referTo (window.pluginHolder->getMuteInputValue());
    inputMuted.addListener (this);
    window.addComponentListener (this);
    watchContent();
    triggerAsyncUpdate();
}

MutedNoticeFit::~MutedNoticeFit()
{
    // A pass still queued must not run on a destroyed object.
    cancelPendingUpdate();
    inputMuted.removeListener (this);
    window.removeComponentListener (this);

    if (content != nullptr)
        content->removeComponentListener (this);
}

// "Reset to default state" gives the window a new content component.
void MutedNoticeFit::watchContent()
{
    auto* current = window.getContentComponent();

    if (current == content)
        return;

    if (content != nullptr)
        content->removeComponentListener (this);

    content = current;

    if (content != nullptr)
        content->addComponentListener (this);
}

void MutedNoticeFit::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized)
        triggerAsyncUpdate();
}

void MutedNoticeFit::componentChildrenChanged (juce::Component&)
{
    triggerAsyncUpdate();
}

void MutedNoticeFit::componentBeingDeleted (juce::Component& component)
{
    // The pointer is dropped here so that neither watchContent nor the destructor touches the dead
    // component.
    if (&component == content)
        content = nullptr;

    triggerAsyncUpdate();
}

void MutedNoticeFit::valueChanged (juce::Value&)
{
    triesWithoutRoom = 0;
    triggerAsyncUpdate();
}

void MutedNoticeFit::handleAsyncUpdate()
{
    watchContent();
    fit();
}

void MutedNoticeFit::fit()
{
    if (content == nullptr || window.isMinimised() || window.isFullScreen())
        return;

    auto* editor = editorIn (*content);

    if (editor == nullptr)
        return;

    const auto noticeBottom = bottomOfNotice (*content, *editor);
    // getLocalArea applies the editor's transform, so a scaled editor counts with the size it
    // takes up in the content.
    const auto editorArea = content->getLocalArea (editor, editor->getLocalBounds());
    // With a notice 40 high, an editor 680 high and content 680 high, 40 are missing.
    const auto missing = noticeBottom + editorArea.getHeight() - content->getHeight();

    if (editorArea.getY() >= noticeBottom && editorArea.getBottom() <= content->getHeight())
    {
        triesWithoutRoom = 0;
        return;
    }

    // The counter rises only when room is missing; a fit or a mute change sets it back to 0, so a
    // window that refuses to grow is not asked endlessly.
    if (missing > 0 && triesWithoutRoom++ < 2)
    {
        window.setSize (window.getWidth(), window.getHeight() + missing);
        return;
    }

    // The window keeps its size: the content's own layout puts the editor below the
    // notice and scales it into the room there.
    content->resized();
}

} // namespace tovel
