#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Keeps a window repainting where the display never reports a vertical blank.

    The framework's Windows window holds every repaint request until the next vertical
    blank, which a thread waiting on DXGI reports. Wine does not implement that wait, so
    there the window paints once and never again. This listens for the blanks and, once
    none has come for several of the editor's frames, hands the window's pending repaints
    to the system itself on each frame. Where the blanks come (Windows with a display) it
    never steps in; on other systems, whose windows repaint without waiting for a blank,
    it does nothing at all. */
class StalledVBlankRepaints
{
public:
    explicit StalledVBlankRepaints (juce::Component& editor);

    /** Called on each of the editor's timer frames, on the message thread. */
    void frameElapsed();

    /** Frames without a vertical blank after which the window counts as stalled: at the
        editor's 16 ms frames about a tenth of a second, several blanks even of a slow
        display. */
    static constexpr int framesBeforeStalled = 6;

private:
#if JUCE_WINDOWS
    juce::Component& editor;
    int framesSinceVBlank = 0;
    juce::VBlankAttachment vBlanks;
#endif
};
