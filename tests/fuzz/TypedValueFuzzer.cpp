// libFuzzer target: arbitrary text typed into a knob's value box. The first byte picks
// the knob, the rest is the text.

#include "FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto& processor = *new TovelProcessor();
    static auto& fonts = *new FontSet (FontSet::createEmbedded());
    fuzztarget::require (fuzzchecks::checkTypedValue (processor, fonts, data, size));
    return 0;
}
