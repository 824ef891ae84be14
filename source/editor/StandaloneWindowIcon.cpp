/*
 * Puts an in-memory PNG on the native window under Linux and BSD only.
 */
#include "StandaloneWindowIcon.h"

#include <TovelIcon.h>

namespace StandaloneWindowIcon
{
void apply ([[maybe_unused]] juce::Component& component)
{
#if JUCE_LINUX || JUCE_BSD
    // Null until the window is on the desktop.
    if (auto* peer = component.getTopLevelComponent()->getPeer())
        peer->setIcon (juce::ImageCache::getFromMemory (TovelIcon::tovel128_png, TovelIcon::tovel128_pngSize));
#endif
}
} // namespace StandaloneWindowIcon
