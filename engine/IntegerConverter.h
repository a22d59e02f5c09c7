#pragma once

#include "engine/BlockWorker.h"
#include "engine/ConversionKernels.h"
#include "engine/Xorshift32.h"

#include <memory>
#include <vector>

namespace evenset
{
// Turns levelled float samples into integer samples left-justified in 32 bits, with
// triangular dither (two generator steps, a - b) on every sample whose gain is not
// exactly 1 and which is not digital silence, channel after channel in one noise
// sequence that runs on from block to block.
//
// With more than one channel the second half of the channels is converted on a thread
// of its own while the caller converts the first half: the generator jumps ahead over
// the steps the first half takes, so the samples are the same as in one pass.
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
    void convertChannel (int ch, Xorshift32& generator, std::vector<float>& drawn);

    const int numChannels;
    const int blockLength;
    const bool ditherOn;
    const int bits;
    const ConversionKernel kernel;
    Xorshift32 noise;
    std::vector<int> data[2];
    std::vector<const int*> channels[2];
    int output = 0; // the buffer of the block in hand

    // The block in hand, for both threads.
    const float* const* in = nullptr;
    const float* gains = nullptr;
    int count = 0;
    std::vector<int> ditheredCounts;   // per channel
    std::vector<float> drawnNoise[2];  // a channel's noise values, one buffer per thread

    // The helper converts channels split .. numChannels - 1, from its own generator.
    int split = 0;
    Xorshift32 helperNoise;
    std::unique_ptr<BlockWorker> helper;
};
} // namespace evenset
