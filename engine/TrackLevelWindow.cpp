#include "engine/TrackLevelWindow.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace evenset
{
TrackLevelWindow::TrackLevelWindow (const std::vector<float>& loudness, int32_t firstLoud,
                                    int32_t lastLoud, int32_t windowLength, int32_t minimumCount)
    : hopLoudness (loudness), first (firstLoud), last (lastLoud), windowHops (windowLength),
      minValid (minimumCount), minSpan (std::min (lastLoud - firstLoud, windowLength) / 2)
{
    sorted.reserve (static_cast<size_t> (std::max (windowHops, 0)) + 1);
}

float TrackLevelWindow::levelOfWindowAt (int32_t start)
{
    // Both clipped ends only move forward as the start does; the first window, and one
    // that no longer overlaps the last, is collected afresh.
    const int32_t newLow = std::max (start, first);
    const int32_t newHigh = std::min (start + windowHops, last);
    auto loudAt = [this] (int32_t h) { return hopLoudness[static_cast<size_t> (h)]; };

    if (newLow < low || newHigh < high || newLow > high)
    {
        sorted.clear();
        for (int32_t h = newLow; h <= newHigh; ++h)
            if (isLoudHop (loudAt (h)))
                sorted.push_back (loudAt (h));
        std::sort (sorted.begin(), sorted.end());
    }
    else
    {
        for (int32_t h = low; h < newLow; ++h)
            if (isLoudHop (loudAt (h)))
                sorted.erase (std::lower_bound (sorted.begin(), sorted.end(), loudAt (h)));
        for (int32_t h = std::max (high + 1, newLow); h <= newHigh; ++h)
            if (isLoudHop (loudAt (h)))
                sorted.insert (std::upper_bound (sorted.begin(), sorted.end(), loudAt (h)), loudAt (h));
    }
    low = newLow;
    high = newHigh;

    if (newHigh - newLow < minSpan || static_cast<int32_t> (sorted.size()) < minValid)
        return std::numeric_limits<float>::quiet_NaN();
    return p90OfSorted();
}

float TrackLevelWindow::p90OfSorted() const
{
    // The element that selection would put at the P90 position of the same values.
    const auto n = static_cast<int64_t> (sorted.size());
    const auto idx = std::clamp<int64_t> (std::lroundf (static_cast<float> (n - 1) * 0.9f), 0, n - 1);
    return sorted[static_cast<size_t> (idx)];
}
} // namespace evenset
