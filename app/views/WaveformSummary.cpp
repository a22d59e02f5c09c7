/*
 * Condenses the analysis's per-block peak32 and power32 into one max-peak and power-sum entry per
 * group of groupBlocks blocks at construction; over() then answers any block range by splitting it
 * with split(), scanning the partial blocks at each end with scan() and adding the stored entries
 * for whole groups between them.
 */
#include "app/views/WaveformSummary.h"

#include <algorithm>

WaveformSummary::WaveformSummary (std::shared_ptr<const evenset::Analysis> a) : source (std::move (a))
{
    const auto& analysis = *source;
    const auto blocks = (int64_t) analysis.peak32.size();
    // Rounds up, so a part of 130 blocks gives 3 groups and the last group holds only its 2
    // remaining blocks.
    const auto groups = (blocks + groupBlocks - 1) / groupBlocks;
    peaks.resize ((size_t) groups);
    powers.resize ((size_t) groups);

    for (int64_t g = 0; g < groups; ++g)
    {
        const auto first = g * groupBlocks;
        const auto span = scan (analysis.peak32.data() + first, analysis.power32.data() + first,
                                std::min (groupBlocks, blocks - first));
        peaks[(size_t) g] = span.peak;
        powers[(size_t) g] = span.power;
    }
}

WaveformSummary::Pieces WaveformSummary::split (int64_t first, int64_t end)
{
    const auto firstGroup = (first + groupBlocks - 1) / groupBlocks;
    const auto endGroup = end / groupBlocks;
    // With no whole group inside, e.g. first 10 and end 60 (firstGroup 1, endGroup 0), the head
    // covers all blocks, and the group loop and tail stay empty.
    if (firstGroup >= endGroup)
        return { end, 0, 0, end };
    // For first 10 and end 200: head 10..63, groups 1 and 2, tail 192..199.
    return { firstGroup * groupBlocks, firstGroup, endGroup, endGroup * groupBlocks };
}

WaveformSummary::Span WaveformSummary::over (int64_t first, int64_t end) const
{
    Span total;
    const auto add = [&total] (Span s)
    {
        total.peak = std::max (total.peak, s.peak);
        total.power += s.power;
    };
    const auto blocks = [this] (int64_t from, int64_t to)
    {
        return to > from ? scan (source->peak32.data() + from, source->power32.data() + from, to - from) : Span {};
    };

    const auto pieces = split (first, end);
    add (blocks (first, pieces.headEnd));
    for (auto g = pieces.firstGroup; g < pieces.endGroup; ++g)
        add (group (g));
    add (blocks (pieces.tailStart, end));
    return total;
}

WaveformSummary::Span WaveformSummary::scan (const float* peak32, const float* power32, int64_t count)
{
    // Four independent lanes, one vector register per sum; the powers are
    // summed in float over at most 64 blocks per lane run, then in double.
    constexpr int lanes = 4;
    float peak[lanes] = {};
    Span span;
    int64_t i = 0;

    while (count - i >= lanes)
    {
        float power[lanes] = {};
        // Each run is a multiple of the lane count and at most 64 per lane, so a float lane sum is
        // flushed into the double total before it grows long.
        const auto runEnd = i + std::min<int64_t> ((count - i) / lanes * lanes, 64 * lanes);
        for (; i < runEnd; i += lanes)
            for (int k = 0; k < lanes; ++k)
            {
                peak[k] = peak32[i + k] > peak[k] ? peak32[i + k] : peak[k];
                power[k] += power32[i + k];
            }
        for (int k = 0; k < lanes; ++k)
            span.power += power[k];
    }

    for (int k = 0; k < lanes; ++k)
        span.peak = std::max (span.peak, peak[k]);

    // Handles the last fewer than four blocks.
    for (; i < count; ++i)
    {
        span.peak = std::max (span.peak, peak32[i]);
        span.power += power32[i];
    }
    return span;
}
