#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace evenset
{
// The true-peak limiter of a plan: one gain per 32-sample step, the highest true peak
// (linear) before ride and limiter (0 without a ride) and the highest that remains after
// them, the smallest gain (1 at most) and the number of steps limited by more than 0.5 dB.
struct LimiterCurve
{
    std::vector<float> gain;
    float peakBefore = 0.0f;
    float peakAfter = 0.0f;
    float deepest = 1.0f;
    int64_t limitedSteps = 0;
};

// Limits the ridden true peaks (peak32 times the larger ride gain at the step's two ends)
// to ceilingDb - 0.05 dBTP: each step's gain falls at once to what it needs and recovers
// with an 80 ms release; a 3 ms look-ahead minimum, two trailing averages of the same
// length and a 3-point minimum round the edges off without letting any step above its
// need. One forward pass; only the output grows with the recording. When stop is given
// and turns true, the pass ends at the next block of steps with the curve unfinished.
// The curve is written into storage when it has room for it, else into fresh memory.
LimiterCurve buildLimiterCurve (const std::vector<float>& rideGain, int32_t hop,
                                const std::vector<float>& peak32, double sampleRate,
                                float ceilingDb, const std::atomic<bool>* stop = nullptr,
                                std::vector<float> storage = {});
} // namespace evenset
