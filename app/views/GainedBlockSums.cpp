#include "app/views/GainedBlockSums.h"

#include <algorithm>
#include <cmath>
#include <limits>

GainedBlockSums::GainedBlockSums (const evenset::Analysis& a, const WaveformSummary& s, const evenset::Plan* p)
    : analysis (a), summary (s), plan (p)
{
    const auto blocks = (int64_t) analysis.peak32.size();
    fadeFreeEnd = blocks;
    if (plan == nullptr)
        return;

    limiterBlocks = (int64_t) plan->limiterGain.size();

    // The samples where every factor of the fade gain is exactly 1.
    constexpr double infinity = std::numeric_limits<double>::infinity();
    double clearFrom = -infinity, clearTo = infinity;
    if (plan->edgeFadeIn > 0.0)
        clearFrom = std::max (clearFrom, plan->edgeFadeIn);
    if (plan->edgeFadeOut > 0.0)
        clearTo = std::min (clearTo, (double) (plan->length - 1) - plan->edgeFadeOut);
    if (plan->fadeInEnd > 0.0)
        clearFrom = std::max ({ clearFrom, plan->fadeInEnd, std::nextafter (plan->fadeInStart, infinity) });
    if (plan->fadeOutEnd > 0.0)
        clearTo = std::min ({ clearTo, plan->fadeOutStart, std::nextafter (plan->fadeOutEnd, -infinity) });

    const auto toBlock = [blocks] (double block) { return (int64_t) std::clamp (block, 0.0, (double) blocks); };
    fadeFreeFirst = toBlock (std::ceil (clearFrom / 32.0));
    fadeFreeEnd = toBlock (std::floor (clearTo / 32.0) + 1.0);
}

GainedBlockSums::Sums GainedBlockSums::over (int64_t first, int64_t end) const
{
    Sums total;
    const auto add = [&total] (const Sums& s)
    {
        total.peak = std::max (total.peak, s.peak);
        total.peakGained = std::max (total.peakGained, s.peakGained);
        total.minLimiter = std::min (total.minLimiter, s.minLimiter);
        total.power += s.power;
        total.powerGained += s.powerGained;
    };
    const auto plain = [] (WaveformSummary::Span s) { return Sums { s.peak, s.peak, 1.0f, s.power, s.power }; };

    if (plan == nullptr)
        return plain (summary.over (first, end));

    const auto pieces = WaveformSummary::split (first, end);
    add (blockByBlock (first, pieces.headEnd));
    for (auto g = pieces.firstGroup; g < pieces.endGroup; ++g)
    {
        const auto from = g * WaveformSummary::groupBlocks, to = from + WaveformSummary::groupBlocks;
        add (untouched (from, to) ? plain (summary.group (g)) : blockByBlock (from, to));
    }
    add (blockByBlock (pieces.tailStart, end));
    return total;
}

bool GainedBlockSums::untouched (int64_t first, int64_t end) const
{
    if (first < fadeFreeFirst || end > fadeFreeEnd || end > limiterBlocks)
        return false;

    // Compared in eight lanes, which the compiler keeps in one vector register.
    constexpr int lanes = 8;
    const float* gain = plan->limiterGain.data();
    int touched[lanes] = {};
    auto j = first;
    for (; end - j >= lanes; j += lanes)
        for (int k = 0; k < lanes; ++k)
            touched[k] |= gain[j + k] != 1.0f ? 1 : 0;
    for (; j < end; ++j)
        touched[0] |= gain[j] != 1.0f ? 1 : 0;

    int any = 0;
    for (int k = 0; k < lanes; ++k)
        any |= touched[k];
    return any == 0;
}

GainedBlockSums::Sums GainedBlockSums::blockByBlock (int64_t first, int64_t end) const
{
    Sums s;
    for (auto j = first; j < end; ++j)
    {
        const auto lim = j < limiterBlocks ? plan->limiterGain[(size_t) j] : 1.0f;
        const auto fade = j >= fadeFreeFirst && j < fadeFreeEnd ? 1.0f : plan->fadeGainAt (32.0 * (double) j);
        const auto gain = lim * fade;
        const auto peak = analysis.peak32[(size_t) j];
        const auto power = (double) analysis.power32[(size_t) j];
        s.peak = std::max (s.peak, peak);
        s.peakGained = std::max (s.peakGained, gain * peak);
        s.minLimiter = std::min (s.minLimiter, lim);
        s.power += power;
        s.powerGained += power * ((double) gain * gain);
    }
    return s;
}
