#pragma once

// The conversion of levelled samples into dithered integers written out plainly, as the
// reference the export's conversion is held to.

#include "engine/Xorshift32.h"

#include <vector>

namespace evenset::fixtures
{
// Channel after channel, sample after sample, one generator for everything; halves round
// away from zero, then the clamp. convert takes one block's levelled channels and its
// gains; the noise runs on from block to block.
struct OnePass
{
    int bits;
    bool dither;
    Xorshift32 noise;

    std::vector<std::vector<int>> convert (const std::vector<std::vector<float>>& x, const std::vector<float>& g);
};
} // namespace evenset::fixtures
