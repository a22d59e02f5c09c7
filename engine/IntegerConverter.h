#pragma once

#include "engine/ConversionKernels.h"
#include "engine/Xorshift32.h"

#include <vector>

namespace evenset
{
// Turns levelled float samples into integer samples left-justified in 32 bits, with
// triangular dither (two generator steps, a - b) on every sample whose gain is not
// exactly 1 and which is not digital silence, channel after channel in one noise
// sequence that runs on from block to block.
//
// The converted blocks go to two buffers in turn, so one block can be written out
// while the next is converted.
class IntegerConverter
{
public:
    IntegerConverter (int numChannels, int bits, bool dither, int maxBlockLength);

    // Converts n <= maxBlockLength samples of each channel; gains[i] is the gain sample
    // i was levelled with. Returns the channel list ended by a null entry, which stays
    // valid until the call after next.
    const int** convert (const float* const* samples, const float* gains, int n);

private:
    const int numChannels;
    const int blockLength;
    const bool ditherOn;
    const int bits;
    const ConversionKernel kernel;
    Xorshift32 noise;
    std::vector<float> drawnNoise; // one channel's noise values, in the order they are used
    std::vector<int> data[2];
    std::vector<const int*> channels[2];
    int output = 0; // the buffer of the block in hand
};
} // namespace evenset
