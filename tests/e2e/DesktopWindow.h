#pragma once

#include <juce_core/juce_core.h>

namespace tovel::e2e
{
/** A top-level window on the X display named by DISPLAY. */
struct WindowInfo
{
    unsigned long id = 0;
    juce::String title;
    int x = 0, y = 0, width = 0, height = 0;
};

/** Waits up to timeoutSeconds for a viewable window that the process pid has created
    (its _NET_WM_PID) and for it to keep its place and size for half a second. */
juce::Result findProcessWindow (int pid, double timeoutSeconds, WindowInfo& window);

/** Makes the display know the window-manager protocol atoms, as a desktop's window
    manager does when it starts. Programs look these up without creating them and, on a
    bare display, would not offer to be closed; the display must not reset in between
    (Xvfb -noreset). */
juce::Result announceWindowProtocols();

/** Asks the window to close the way a window manager does when the user clicks its
    close button: a WM_DELETE_WINDOW message of the WM_PROTOCOLS protocol. */
juce::Result requestWindowClose (unsigned long windowId);

} // namespace tovel::e2e
