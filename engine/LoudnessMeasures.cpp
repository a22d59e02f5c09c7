/*
 * Turns the per-block mean squares of an Analysis into loudness figures. integratedLoudness
 * averages overlapping four-block windows and applies an absolute gate, then a relative one.
 * hopLoudness averages 30 blocks around a hop, and findMusic uses both to trim a quiet lead-in and
 * tail. meanSquareToLufs and gatedMeanSquare are the conversion and gating steps they share.
 */
#include "engine/LoudnessMeasures.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace evenset
{
float meanSquareToLufs (double meanSquare)
{
    // The floor keeps log10 away from zero and negative input. For example, meanSquare 1.0 gives
    // -0.691, while anything at or below 1e-13 reads -120.
    if (meanSquare > 1e-13)
        return (float) (10.0 * std::log10 (meanSquare) - 0.691);
    return -120.0f;
}

double gatedMeanSquare (const std::vector<double>& gatingBlocks, double gateLufs)
{
    double sum = 0.0;
    int64_t count = 0;
    for (const double block : gatingBlocks)
    {
        if ((double) meanSquareToLufs (block) > gateLufs)
        {
            sum += block;
            ++count;
        }
    }
    return count > 0 ? sum / (double) count : 0.0;
}

float Analysis::integratedLoudness (const std::vector<float>* weights) const
{
    const size_t n = blockPower.size();
    auto value = [&] (size_t b) -> double
    {
        if (weights != nullptr)
            return (double) (blockPower[b] * (*weights)[b]);
        return (double) blockPower[b];
    };

    std::vector<double> gating;
    // Each window averages four consecutive blocks and overlaps the next by three, so n blocks
    // give n - 3 windows. Fewer than four blocks yield no window, and the result is then -120.
    if (n > 3)
    {
        gating.reserve (n - 3);
        for (size_t j = 0; j + 3 < n; ++j)
            gating.push_back (0.25 * (value (j) + value (j + 1) + value (j + 2) + value (j + 3)));
    }

    const double absoluteGated = gatedMeanSquare (gating, -70.0);
    if (absoluteGated <= 0.0)
        return -120.0f;

    const float absoluteLoudness = meanSquareToLufs (absoluteGated);
    // The second pass keeps only windows louder than 10 LU below the absolute-gated loudness.
    return meanSquareToLufs (gatedMeanSquare (gating, (double) absoluteLoudness - 10.0));
}

float Analysis::hopLoudness (int hop) const
{
    const int64_t n = (int64_t) blockPower.size();
    // Hop h spans blocks 5h - 15 to 5h + 14, clipped to the block range. For example, hop 0
    // averages blocks 0 to 14 only.
    const int64_t lo = std::max<int64_t> (5 * (int64_t) hop - 15, 0);
    const int64_t hi = std::min<int64_t> (5 * (int64_t) hop + 15, n);
    if (lo >= hi)
        return -120.0f;

    double sum = 0.0;
    for (int64_t b = lo; b < hi; ++b)
        sum += (double) blockPower[(size_t) b];
    return meanSquareToLufs (sum / (double) (hi - lo));
}

int Analysis::numHops() const
{
    return (int) (length / (5 * (int64_t) blockSize) + 1);
}

float percentile (std::vector<float>& values, float p)
{
    if (values.empty())
        return std::numeric_limits<float>::quiet_NaN();

    const auto last = (long) values.size() - 1;
    // For 10 values and p = 0.5, last * p = 4.5, which rounds to index 5; the clamp covers p
    // outside 0 to 1.
    const long idx = std::clamp (std::lroundf ((float) last * p), 0L, last);
    std::nth_element (values.begin(), values.begin() + idx, values.end());
    return values[(size_t) idx];
}

PartRange findMusic (const Analysis& analysis)
{
    const int64_t hop = 5 * (int64_t) analysis.blockSize;
    const int64_t last = analysis.numHops() - 1;
    const float threshold = analysis.integratedLoudness() - 20.0f;

    int64_t first = 0;
    // Neither scan passes the other, so a part that is quiet throughout gives first == end ==
    // last.
    while (first < last && threshold > analysis.hopLoudness ((int) first))
        ++first;

    int64_t end = last;
    while (end > first && threshold > analysis.hopLoudness ((int) end))
        --end;

    const int64_t begin = std::max<int64_t> (first * hop - (int64_t) analysis.sampleRate, 0);
    const int64_t stop = std::min<int64_t> (end * hop + (int64_t) (2.0 * analysis.sampleRate), analysis.length);
    return { analysis.start + begin, std::max<int64_t> (stop - begin, 0) };
}
} // namespace evenset
