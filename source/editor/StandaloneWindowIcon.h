#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Tovel's icon on the standalone program's window. On Linux the window manager and the
    task bar show the icon a window carries itself; on Windows the program's icon resource
    serves, so nothing is set there. */
namespace StandaloneWindowIcon
{
/** Sets the icon on the native window that holds the component, once it has one. */
void apply (juce::Component& component);
} // namespace StandaloneWindowIcon
