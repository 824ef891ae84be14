#pragma once

#include "OutputTypes.h"

/** How much an encoder, with these settings, changes the level of what it encodes, in dB
    (negative: the decoded file is softer). LAME at 160 kb/s and below gives everything
    back about 0.45 dB softer, whatever the signal or its level; the other encoders stay
    within a few hundredths of a dB. Found by encoding a short tone into a temporary file
    with the same writer and settings and decoding it again. 0 when that fails. */
double encoderLevelChangeDb (const EncodedType& type, double sampleRate, int channels, int bitRate);
