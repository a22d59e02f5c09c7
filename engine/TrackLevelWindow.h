#pragma once

#include <cstdint>
#include <vector>

namespace evenset
{
// A hop counts as music when its loudness is above -50 LUFS (strictly).
inline bool isLoudHop (float hopLoudness) { return hopLoudness > -50.0f; }

// The level of the track around a hop: the P90 of the loud hops' loudness inside a
// window of hops, clipped to the loud span first .. last. A window that is cut too short
// (less than half the window or half the loud span) or holds fewer than minValid loud
// hops has no level (NaN).
class TrackLevelWindow
{
public:
    TrackLevelWindow (const std::vector<float>& hopLoudness, int32_t first, int32_t last,
                      int32_t windowHops, int32_t minValid);

    // The level of the window start .. start + windowHops (inclusive, clipped to the loud
    // span), for window starts that never decrease: the P90 of its loud hops, or NaN. The
    // loud values of the window are kept sorted and moved along one hop at a time,
    // instead of being collected and selected again for every window: 2.5 ms for the
    // windows of a three-hour set instead of 30 to 50 ms.
    float levelOfWindowAt (int32_t start);

private:
    float p90OfSorted() const;

    const std::vector<float>& hopLoudness;
    const int32_t first, last, windowHops, minValid, minSpan;
    std::vector<float> sorted;  // the loud values of the hops low .. high, room for windowHops + 1
    int32_t low = 0, high = -1;
};
} // namespace evenset
