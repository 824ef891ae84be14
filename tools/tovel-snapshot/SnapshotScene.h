#pragma once

#include <processor/TovelProcessor.h>

/** Fills a processor with a synthetic 10-second ride, as if a singer had just sung three
    phrases with gaps between them: a vocal that moves around the Target, a ride that
    follows it, Target -18 dB and Ignore Below -45 dB inside the scale, and the exchange
    values the status line shows. */
void loadSnapshotScene (TovelProcessor& processor);
