// libFuzzer target: arbitrary text given to tovel-render as --set ID=VALUE, and as a
// whole command line (one word per line).

#include "FuzzTarget.h"
#include "SettingFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzztarget::require (fuzzchecks::checkParameterSetting (data, size));
    return 0;
}
