// Called by the plug-in's copies of the framework's wrappers (WrapperStateGuards.cmake)
// before they read a state.

#include <settings/StateBounds.h>
#include <settings/WrapperState.h>

#include <cstddef>

namespace tovel
{
bool vst3WrapperMayReadState (const void* data, int sizeInBytes);
bool lv2WrapperMayDecodeState (const char* text, size_t size);

/** Before the VST3 wrapper reads its trailer off a component state. */
bool vst3WrapperMayReadState (const void* data, int sizeInBytes)
{
    return sizeInBytes >= 0 && wrapperstate::isSafeForTheWrapper (data, (size_t) sizeInBytes);
}

/** Before the LV2 wrapper decodes the base64 text of a state a host restores: the framework
    allocates the size before the dot before it looks at the text. Tovel writes the text of
    its state block, so the state limit bounds it too. */
bool lv2WrapperMayDecodeState (const char* text, size_t size)
{
    if (text == nullptr || size > (size_t) statebounds::maxStateFileBytes)
        return false;

    return statebounds::hasPlausibleBase64Size (juce::String::fromUTF8 (text, (int) size));
}
} // namespace tovel
