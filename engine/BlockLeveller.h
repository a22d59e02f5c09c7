#pragma once

#include "engine/BlockWorker.h"
#include "engine/ConversionKernels.h"
#include "engine/Plan.h"
#include "engine/Xorshift32.h"

#include <cstdint>
#include <functional>
#include <memory>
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
// Each block's frames are split into parts: the first is done on the calling thread,
// each other on a helper of its own. Every part is levelled and its dithered samples
// counted; then each part of each channel starts its stretch of noise where the
// generator would be after the samples before it, one jump ahead, so the samples are
// the same as in one pass through the channels in order, whatever the number of parts.
class BlockLeveller
{
public:
    // bits 8 .. 32 for integer output; integers false levels the samples only.
    // numParts threads share each block (at least 1: the calling thread alone); the
    // helpers watch before they sleep when watch is set.
    BlockLeveller (GainSource gains, int numChannels, bool integers, int bits, bool dither, int maxBlockLength,
                   int numParts, ConversionKernel kernel = fastestConversionKernel(), bool watch = true);

    // Multiplies samples[ch][0 .. n - 1] (n <= maxBlockLength) in place by the gains of
    // part samples pos .. pos + n - 1. For integer output it answers the converted
    // channel list ended by a null entry, which stays valid until the call after next;
    // for floating-point output null.
    const int** level (float* const* samples, int64_t pos, int n);

private:
    enum Phase
    {
        levelPhase,
        convertPhase
    };

    struct Part
    {
        int begin = 0, end = 0;
        std::vector<int> dithered;   // per channel
        std::vector<float> noise;    // one channel's noise values at a time
    };

    void run (Phase phase, int part);
    void levelPart (Part& part);
    void convertPart (int part);

    const GainSource gainSource;
    const int numChannels;
    const bool integers;
    const bool ditherOn;
    const int bits;
    const int blockLength;
    const ConversionKernel kernel;
    Xorshift32 noise; // where the block in hand starts
    std::vector<float> gains;
    std::vector<int> data[2];
    std::vector<const int*> channels[2];
    int output = 0; // the buffer of the block in hand

    // The block in hand, for every part's thread.
    float* const* in = nullptr;
    int64_t start = 0;
    std::vector<Part> parts;
    std::vector<std::unique_ptr<BlockWorker>> helpers; // helper h does part h + 1
};
} // namespace evenset
