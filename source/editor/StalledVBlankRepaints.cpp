/*
 * A counter raised by each frame and zeroed by each blank decides when frameElapsed flushes the
 * peer's repaints itself.
 */
#include "StalledVBlankRepaints.h"

#if JUCE_WINDOWS
StalledVBlankRepaints::StalledVBlankRepaints (juce::Component& editorToWatch)
    : editor (editorToWatch),
      vBlanks (&editorToWatch, [this]
               { framesSinceVBlank = 0; })
{
}

void StalledVBlankRepaints::frameElapsed()
{
    // The count stops at the limit of 6, so the seventh call without a blank is the first to
    // flush.
    if (framesSinceVBlank < framesBeforeStalled)
    {
        ++framesSinceVBlank;
        return;
    }

    // Null while the editor is in no native window.
    if (auto* peer = editor.getPeer())
        peer->performAnyPendingRepaintsNow();
}
#else
StalledVBlankRepaints::StalledVBlankRepaints (juce::Component&)
{
}

void StalledVBlankRepaints::frameElapsed()
{
}
#endif
