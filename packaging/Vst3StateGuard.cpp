// Called by the plug-in's copy of the framework's VST3 wrapper (Vst3StateGuard.cmake)
// before it reads a component state's trailer.

#include <settings/WrapperState.h>

#include <cstddef>

namespace tovel
{
bool vst3WrapperMayReadState (const void* data, int sizeInBytes);

bool vst3WrapperMayReadState (const void* data, int sizeInBytes)
{
    return sizeInBytes >= 0 && wrapperstate::isSafeForTheWrapper (data, (size_t) sizeInBytes);
}
} // namespace tovel
