#pragma once

#include "app/views/WaveformSummary.h"
#include "engine/Plan.h"

#include <cstdint>
#include <memory>
#include <vector>

// Sums of a measured part's 32-sample blocks before and after a plan's limiter and fades,
// as the ride view gathers them into pixel columns (the ride itself, one gain per column,
// is left to the caller). Whole groups of blocks that the limiter and the fades leave
// alone are read from the waveform summary; only the others are gone through block by
// block. Without a plan, the gained sums equal the plain ones.
class GainedBlockSums
{
public:
    struct Sums
    {
        float peak = 0.0f;        // largest true peak
        float peakGained = 0.0f;  // largest true peak times limiter and fade gain
        float minLimiter = 1.0f;  // smallest limiter gain
        double power = 0.0;       // sum of the powers
        double powerGained = 0.0; // sum of the powers times the squared limiter and fade gain
    };

    // The sums of every whole group of the summary for a plan, as over() gathers them.
    // Reading them costs as much as a view's columns over the whole part; the program
    // makes them on the plan thread beside each plan, and the views read one entry per
    // group.
    using GroupSums = std::vector<Sums>;
    static std::shared_ptr<const GroupSums> sumGroups (const evenset::Analysis& analysis, const WaveformSummary& summary,
                                                       const evenset::Plan& plan);

    // All must outlive this object. groups: sumGroups of the same three, or null.
    GainedBlockSums (const evenset::Analysis& analysis, const WaveformSummary& summary, const evenset::Plan* plan,
                     const GroupSums* groups = nullptr);

    // Blocks first .. end - 1 (within the analysis).
    Sums over (int64_t first, int64_t end) const;

private:
    Sums blockByBlock (int64_t first, int64_t end) const;
    Sums oneByOne (int64_t first, int64_t end) const;
    static Sums withLimiter (const float* peak32, const float* power32, const float* gain, int64_t count);
    bool untouched (int64_t first, int64_t end) const;
    Sums groupSums (int64_t g) const;

    const evenset::Analysis& analysis;
    const WaveformSummary& summary;
    const evenset::Plan* plan;
    const GroupSums* groups;
    int64_t limiterBlocks = 0;
    int64_t fadeFreeFirst = 0, fadeFreeEnd = 0; // blocks whose first sample lies between the fades
};
