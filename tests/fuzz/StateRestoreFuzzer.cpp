// libFuzzer target: arbitrary bytes handed to setStateInformation, as a host does with a
// damaged or foreign project file.

#include "FuzzTarget.h"
#include "StateMutator.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto& processor = *new TovelProcessor();
    fuzztarget::require (fuzzchecks::checkStateRestore (processor, data, size));
    return 0;
}
