#include "engine/TrackLevelWindow.h"

#include "engine/LoudnessMeasures.h"

#include <algorithm>
#include <limits>

namespace evenset
{
TrackLevelWindow::TrackLevelWindow (const std::vector<float>& loudness, int32_t firstLoud,
                                    int32_t lastLoud, int32_t windowLength, int32_t minimumCount)
    : hopLoudness (loudness), first (firstLoud), last (lastLoud), windowHops (windowLength),
      minValid (minimumCount), minSpan (std::min (lastLoud - firstLoud, windowLength) / 2)
{
    scratch.reserve (static_cast<size_t> (std::max (windowHops, 0)) + 1);
}

float TrackLevelWindow::level (int32_t start, int32_t end)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    start = std::max (start, first);
    end = std::min (end, last);
    if (end - start < minSpan)
        return nan;

    scratch.clear();
    for (int32_t h = start; h <= end; ++h)
        if (isLoudHop (hopLoudness[static_cast<size_t> (h)]))
            scratch.push_back (hopLoudness[static_cast<size_t> (h)]);

    if (static_cast<int32_t> (scratch.size()) < minValid)
        return nan;
    return percentile (scratch, 0.9f);
}
} // namespace evenset
