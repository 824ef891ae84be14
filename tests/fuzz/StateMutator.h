#pragma once

// The state fuzz targets' custom mutator: libFuzzer's own mutations, and for some inputs
// one of the structure mutations (StructureMutations.h).

#include "StructureMutations.h"

extern "C" size_t LLVMFuzzerMutate (uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator (uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    return structuremutations::customMutate (data, size, maxSize, seed, LLVMFuzzerMutate);
}
