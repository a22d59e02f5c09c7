/*
 * Fuzz entry that hands every input to fuzz::headerScans and returns 0.
 */
#include "support/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    evenset::fuzz::headerScans (data, size);
    return 0;
}
