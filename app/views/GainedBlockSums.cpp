/*
 * Adds up a measured part's 32-sample blocks over a range, both as measured and after the plan's
 * limiter gain and fade gain. The constructor turns the plan's fades into a span of blocks where
 * the fade gain is 1. over() splits a range into loose head and tail blocks and whole summary
 * groups. Whole groups come from the sumGroups table when one is given. Otherwise a group whose
 * blocks all lie in that span, with limiter gain exactly 1, is read from the waveform summary, and
 * any other group is summed block by block. Block by block, the fade-free blocks inside the
 * limiter curve go through a four-lane loop, and the rest go one at a time with their fade gain.
 */
#include "app/views/GainedBlockSums.h"

#include <algorithm>
#include <cmath>
#include <limits>

GainedBlockSums::GainedBlockSums (const evenset::Analysis& a, const WaveformSummary& s, const evenset::Plan* p,
                                  const GroupSums* g)
    : analysis (a), summary (s), plan (p), groups (g)
{
    const auto blocks = (int64_t) analysis.peak32.size();
    // A table whose size differs from this analysis's count of whole groups (blocks / groupBlocks,
    // rounded down) is ignored, and each group is then summed here instead.
    if (groups != nullptr && (int64_t) groups->size() != blocks / WaveformSummary::groupBlocks)
        groups = nullptr;

    // Without a plan, every block counts as fade-free and limiterBlocks stays 0.
    fadeFreeEnd = blocks;
    if (plan == nullptr)
        return;

    limiterBlocks = (int64_t) plan->limiterGain.size();

    // The samples where every factor of the fade gain is exactly 1.
    constexpr double infinity = std::numeric_limits<double>::infinity();
    double clearFrom = -infinity, clearTo = infinity;
    // clearFrom and clearTo are sample positions; each fade that is set only narrows the span, and
    // an unset one leaves its side at infinity.
    if (plan->edgeFadeIn > 0.0)
        clearFrom = std::max (clearFrom, plan->edgeFadeIn);
    if (plan->edgeFadeOut > 0.0)
        clearTo = std::min (clearTo, (double) (plan->length - 1) - plan->edgeFadeOut);
    if (plan->fadeInEnd > 0.0)
        clearFrom = std::max ({ clearFrom, plan->fadeInEnd, std::nextafter (plan->fadeInStart, infinity) });
    if (plan->fadeOutEnd > 0.0)
        clearTo = std::min ({ clearTo, plan->fadeOutStart, std::nextafter (plan->fadeOutEnd, -infinity) });

    const auto toBlock = [blocks] (double block) { return (int64_t) std::clamp (block, 0.0, (double) blocks); };
    // Block j begins at sample 32 * j. With clearFrom 100, fadeFreeFirst is ceil (3.125) = 4,
    // since block 4 starts at 128. With clearTo 1000, fadeFreeEnd is floor (31.25) + 1 = 32, since
    // block 31 starts at 992. Infinite ends clamp to 0 and blocks.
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
    if (plan == nullptr)
    {
        // With no plan, the summary's sums serve for both plain and gained, with limiter gain 1.
        const auto s = summary.over (first, end);
        return Sums { s.peak, s.peak, 1.0f, s.power, s.power };
    }

    // The loose blocks before the first whole group and after the last are summed directly; the
    // whole groups between them are summed group by group.
    const auto pieces = WaveformSummary::split (first, end);
    add (blockByBlock (first, pieces.headEnd));
    for (auto g = pieces.firstGroup; g < pieces.endGroup; ++g)
        add (groups != nullptr ? (*groups)[(size_t) g] : groupSums (g));
    add (blockByBlock (pieces.tailStart, end));
    return total;
}

GainedBlockSums::Sums GainedBlockSums::groupSums (int64_t g) const
{
    const auto from = g * WaveformSummary::groupBlocks, to = from + WaveformSummary::groupBlocks;
    // Only a group with every factor exactly 1 can reuse the summary's plain sums as its gained
    // ones.
    if (! untouched (from, to))
        return blockByBlock (from, to);

    const auto s = summary.group (g);
    return Sums { s.peak, s.peak, 1.0f, s.power, s.power };
}

std::shared_ptr<const GainedBlockSums::GroupSums> GainedBlockSums::sumGroups (const evenset::Analysis& analysis,
                                                                              const WaveformSummary& summary,
                                                                              const evenset::Plan& plan)
{
    // Built without a table, so each entry comes from groupSums. The size rounds down like the
    // constructor's check, so a table made from the same analysis passes it.
    const GainedBlockSums sums (analysis, summary, &plan);
    auto result = std::make_shared<GroupSums> ((size_t) ((int64_t) analysis.peak32.size() / WaveformSummary::groupBlocks));
    for (size_t g = 0; g < result->size(); ++g)
        (*result)[g] = sums.groupSums ((int64_t) g);
    return result;
}

bool GainedBlockSums::untouched (int64_t first, int64_t end) const
{
    // A range that reaches outside the fade-free blocks or past the end of the limiter curve
    // counts as touched. An empty range within bounds counts as untouched.
    if (first < fadeFreeFirst || end > fadeFreeEnd || end > limiterBlocks)
        return false;

    // Compared in four lanes, which the compiler keeps in one vector register.
    constexpr int lanes = 4;
    const float* gain = plan->limiterGain.data();
    // Every gain is tested with no early exit; any value other than exactly 1.0f marks its lane.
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
    // Blocks between the fades and within the limiter curve, the usual case, go through
    // the lanes; the others one by one with their fade gain.
    const auto plainFrom = std::clamp (fadeFreeFirst, first, end);
    // For first 0, end 100, fadeFreeFirst 10, fadeFreeEnd 90 and limiterBlocks 80, blocks 0..9 and
    // 80..99 go one by one and blocks 10..79 go through the lanes. If the fade-free span begins
    // after end, both bounds become end and every block goes one by one.
    const auto plainTo = std::clamp (std::min (fadeFreeEnd, limiterBlocks), plainFrom, end);

    Sums s = oneByOne (first, plainFrom);
    if (plainTo > plainFrom)
    {
        const auto limited = withLimiter (analysis.peak32.data() + plainFrom, analysis.power32.data() + plainFrom,
                                          plan->limiterGain.data() + plainFrom, plainTo - plainFrom);
        s.peak = std::max (s.peak, limited.peak);
        s.peakGained = std::max (s.peakGained, limited.peakGained);
        s.minLimiter = std::min (s.minLimiter, limited.minLimiter);
        s.power += limited.power;
        s.powerGained += limited.powerGained;
    }
    const auto tail = oneByOne (plainTo, end);
    s.peak = std::max (s.peak, tail.peak);
    s.peakGained = std::max (s.peakGained, tail.peakGained);
    s.minLimiter = std::min (s.minLimiter, tail.minLimiter);
    s.power += tail.power;
    s.powerGained += tail.powerGained;
    return s;
}

GainedBlockSums::Sums GainedBlockSums::oneByOne (int64_t first, int64_t end) const
{
    Sums s;
    for (auto j = first; j < end; ++j)
    {
        // Past the end of the limiter curve, the limiter gain counts as 1. Outside the fade-free
        // span, the fade gain is read at the block's first sample.
        const auto lim = j < limiterBlocks ? plan->limiterGain[(size_t) j] : 1.0f;
        const auto fade = j >= fadeFreeFirst && j < fadeFreeEnd ? 1.0f : plan->fadeGainAt (32.0 * (double) j);
        const auto gain = lim * fade;
        const auto peak = analysis.peak32[(size_t) j];
        const auto power = (double) analysis.power32[(size_t) j];
        s.peak = std::max (s.peak, peak);
        s.peakGained = std::max (s.peakGained, gain * peak);
        // minLimiter follows the limiter gain alone and leaves out the fade.
        s.minLimiter = std::min (s.minLimiter, lim);
        s.power += power;
        // The gain is squared because power32 holds power, not amplitude.
        s.powerGained += power * ((double) gain * gain);
    }
    return s;
}

GainedBlockSums::Sums GainedBlockSums::withLimiter (const float* peak32, const float* power32, const float* gain,
                                                    int64_t count)
{
    // Four independent lanes, one vector register per sum; the powers are
    // summed in float over runs of at most 64 blocks per lane, then in double.
    constexpr int lanes = 4;
    float peak[lanes] = {}, peakGained[lanes] = {}, minGain[lanes] = { 1, 1, 1, 1 };
    Sums s;
    int64_t i = 0;

    while (count - i >= lanes)
    {
        float power[lanes] = {}, powerGained[lanes] = {};
        // Each run takes whole lane steps, at most 256 blocks. For count 601 the runs are 256, 256
        // and 88 blocks, and the last block is left to the loop below.
        const auto runEnd = i + std::min<int64_t> ((count - i) / lanes * lanes, 64 * lanes);
        for (; i < runEnd; i += lanes)
            for (int k = 0; k < lanes; ++k)
            {
                const auto p = peak32[i + k], g = gain[i + k], w = power32[i + k];
                peak[k] = p > peak[k] ? p : peak[k];
                peakGained[k] = g * p > peakGained[k] ? g * p : peakGained[k];
                minGain[k] = g < minGain[k] ? g : minGain[k];
                power[k] += w;
                powerGained[k] += w * (g * g);
            }
        for (int k = 0; k < lanes; ++k)
        {
            s.power += power[k];
            s.powerGained += powerGained[k];
        }
    }

    // The lanes' peaks and smallest gains are merged once, after all runs.
    for (int k = 0; k < lanes; ++k)
    {
        s.peak = std::max (s.peak, peak[k]);
        s.peakGained = std::max (s.peakGained, peakGained[k]);
        s.minLimiter = std::min (s.minLimiter, minGain[k]);
    }

    // At most three blocks remain here, summed one at a time.
    for (; i < count; ++i)
    {
        const auto p = peak32[i], g = gain[i];
        s.peak = std::max (s.peak, p);
        s.peakGained = std::max (s.peakGained, g * p);
        s.minLimiter = std::min (s.minLimiter, g);
        s.power += power32[i];
        s.powerGained += (double) power32[i] * ((double) g * g);
    }
    return s;
}
