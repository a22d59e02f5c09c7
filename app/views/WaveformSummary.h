#pragma once

#include "engine/Analysis.h"

#include <cstdint>
#include <memory>
#include <vector>

// The waveform of a measured part in groups of 64 consecutive 32-sample blocks: per group
// the largest true peak and the sum of the powers. A time view that sums a pixel column of
// thousands of blocks reads one entry per whole group and the blocks themselves only at the
// column's two ends. It keeps the analysis it was built from. Building one reads every block
// of the part (tens of milliseconds for a three-hour set): the program builds it where the
// part is measured, and the views share it.
class WaveformSummary
{
public:
    static constexpr int64_t groupBlocks = 64;

    // The largest peak and the sum of the powers of a run of blocks.
    struct Span
    {
        float peak = 0.0f;
        double power = 0.0;
    };

    explicit WaveformSummary (std::shared_ptr<const evenset::Analysis> analysis);

    // Whether this is the summary of that analysis.
    bool isOf (const evenset::Analysis* analysis) const { return source.get() == analysis; }

    // peak32 and power32 over blocks first .. end - 1 (both within the analysis).
    Span over (int64_t first, int64_t end) const;

    // Group g covers blocks g * groupBlocks up to the next group or the last block.
    Span group (int64_t g) const { return { peaks[(size_t) g], powers[(size_t) g] }; }

    // Blocks first .. end - 1 as the blocks before the first whole group, the whole groups
    // and the blocks after them.
    struct Pieces
    {
        int64_t headEnd, firstGroup, endGroup, tailStart;
    };
    static Pieces split (int64_t first, int64_t end);

    // The same values read straight from the blocks.
    static Span scan (const float* peak32, const float* power32, int64_t count);

private:
    std::shared_ptr<const evenset::Analysis> source;
    std::vector<float> peaks;
    std::vector<double> powers;
};
