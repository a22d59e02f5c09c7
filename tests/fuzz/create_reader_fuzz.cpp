/*
 * Fuzz entry that hands every input to fuzz::createReader and returns 0.
 */
#include "support/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    evenset::fuzz::createReader (data, size);
    return 0;
}
