// libFuzzer target: arbitrary bytes as the file given to tovel-render --state (a damaged
// or foreign preset, settings file or state block).

#include "FuzzTarget.h"
#include "StateMutator.h"
#include "StateFileFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzztarget::require (fuzzchecks::checkStateFile (data, size));
    return 0;
}
