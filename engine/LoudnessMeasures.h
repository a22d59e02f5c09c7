#pragma once

#include "engine/Analysis.h"

#include <vector>

namespace evenset
{
// 10 log10 (meanSquare) - 0.691 as a float when meanSquare > 1e-13, else -120.
float meanSquareToLufs (double meanSquare);

// The mean of the gating blocks whose loudness is strictly above the gate (in LUFS),
// or 0 when none is.
double gatedMeanSquare (const std::vector<double>& gatingBlocks, double gateLufs);

// The element at fraction p of the ascending order (nearest rank); NaN for an empty
// vector. Reorders the vector: pass a scratch copy.
float percentile (std::vector<float>& values, float p);

// Where the music of a measured part starts and ends: from 1 s before the first hop
// within 20 LU of the integrated loudness to 2 s after the start of the last one, in
// samples of the file.
PartRange findMusic (const Analysis& analysis);
} // namespace evenset
