#pragma once

#include "engine/BlockWorker.h"
#include "engine/Xorshift32.h"

#include <cstdint>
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
// the steps the first half takes, so the samples are the same as in one pass. The
// conversion runs on the export's writer thread, the slower of its two; converted on
// that one thread alone, the hour's WAV export took longer.
class IntegerConverter
{
public:
    IntegerConverter (int numChannels, int bits, bool dither, int maxBlockLength);

    // Converts n <= maxBlockLength samples of each channel; gains[i] is the gain sample
    // i was levelled with. Returns the channel list ended by a null entry.
    const int** convert (const float* const* samples, const float* gains, int n);

private:
    void convertChannel (int ch, Xorshift32& generator);
    int64_t countDithered (int ch) const;
    int64_t roundAndClamp (double v) const noexcept;

    const int numChannels;
    const int blockLength;
    const bool ditherOn;
    const double scale;
    const int64_t maxValue, minValue, justify;
    Xorshift32 noise;
    std::vector<int> data;
    std::vector<const int*> channels;

    // The block in hand, for the helper thread.
    const float* const* in = nullptr;
    const float* gains = nullptr;
    int count = 0;
    int split = 0;
    Xorshift32 helperNoise;
    std::unique_ptr<BlockWorker> helper;
};
} // namespace evenset
