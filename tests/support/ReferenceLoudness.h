#pragma once

#include <juce_core/juce_core.h>

namespace evenset::fixtures
{
// A file's integrated loudness and largest 4x true peak over its channels as the
// reference meter libebur128 measures them, fed the same decoded (and, for float and
// MP3 files, cleaned) samples that the analysis reads.
struct ReferenceLoudness
{
    bool measured = false;
    double integrated = 0.0;
    double truePeakDb = -200.0;
};

ReferenceLoudness measureWithLibebur128 (const juce::File& file);
} // namespace evenset::fixtures
