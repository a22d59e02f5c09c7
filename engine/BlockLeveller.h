#pragma once

#include "engine/ConversionKernels.h"
#include "engine/Plan.h"
#include "engine/Xorshift32.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace evenset
{
// Fills out[0 .. n - 1] with the gains of part samples start .. start + n - 1; called
// from several threads at once for different samples.
using GainSource = std::function<void (float* out, int n, int64_t start)>;

// The plan's gains (Plan::getGains), which the plan outlives.
inline GainSource gainsOf (const Plan& plan)
{
    return [&plan] (float* out, int n, int64_t start) { plan.getGains (out, n, start); };
}

// Levels blocks of samples by their gains and, for integer output, turns them into
// integers left-justified in 32 bits, with triangular dither (two generator steps,
// a - b) on every sample whose gain is not exactly 1 and which is not digital silence,
// channel after channel in one noise sequence that runs on from block to block.
//
// A block is levelled in two steps: applyGains levels it and counts the generator
// steps its dither takes, toIntegers converts it with the noise from where the
// generator stands at the block's start. Between the two, the caller hands the
// generator on to the next block, one jump ahead, so that blocks levelled one after
// another by several levellers (one for each thread) get the same noise as one pass
// through the channels in order would give them.
class BlockLeveller
{
public:
    // bits 8 .. 32 for integer output; integers false levels the samples only.
    BlockLeveller (GainSource gains, int numChannels, bool integers, int bits, bool dither, int maxBlockLength,
                   ConversionKernel kernel = fastestConversionKernel());

    // Multiplies samples[ch][0 .. n - 1] (n <= maxBlockLength) in place by the gains of
    // part samples pos .. pos + n - 1. Answers the generator steps the block's dither
    // takes (none without dither).
    uint64_t applyGains (float* const* samples, int64_t pos, int n);

    // The block last levelled as integers, with noise from the generator as it stands at
    // the block's start; the channel list ended by a null entry stays valid until the
    // next call. Null for floating-point output.
    const int** toIntegers (Xorshift32 noise);

    // Both steps, with a generator of its own that runs on from block to block.
    const int** level (float* const* samples, int64_t pos, int n);

private:
    const GainSource gainSource;
    const int numChannels;
    const bool integers;
    const bool ditherOn;
    const int bits;
    const int blockLength;
    const ConversionKernel kernel;
    Xorshift32 ownNoise; // where the next block given to level starts
    std::vector<float> gains;
    std::vector<int> data;
    std::vector<const int*> channels;
    std::vector<int> dithered; // per channel
    std::vector<float> noise;  // one channel's noise values at a time

    // The block last levelled.
    float* const* in = nullptr;
    int count = 0;
};
} // namespace evenset
