#pragma once

#include "engine/Analysis.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace evenset
{
class PlanMemory;

// The knob settings a plan is built from; copied by value into every request and plan.
struct PlanSettings
{
    // The ride styles, slowest first.
    static constexpr int32_t smoothRide = 0;
    static constexpr int32_t normalRide = 1;
    static constexpr int32_t tightRide = 2;

    bool autoTarget = true;       // use the automatic target instead of targetLufs
    float targetLufs = -10.0f;    // manual target loudness, LUFS
    float amount = 1.0f;          // fraction of the loudness difference the ride corrects, 0..1
    float rangeDb = 6.0f;         // largest boost or cut of the ride, dB
    int32_t ride = normalRide;    // ride style: smoothRide, normalRide or tightRide
    float ceilingDb = -0.1f;      // true-peak ceiling of the output, dBTP
    float limitDb = 1.0f;         // how far the ride may push peaks above the ceiling, dB
    float fadeInSeconds = 0.0f;   // 0 = no fade-in
    float fadeOutSeconds = 0.0f;  // 0 = no fade-out
};

// The ride plan for one measured part and one set of settings. Built once by buildPlan,
// then shared read-only. Sample positions are counted from the first sample of the part.
struct Plan
{
    double sampleRate = 44100.0;
    int64_t length = 0;           // samples in the part
    int32_t hop = 22050;          // samples per 500 ms hop (5 blocks)
    PlanSettings settings;
    float targetLufs = -10.0f;    // effective target

    std::vector<float> hopLoudness; // LUFS of the 3 s around each hop start
    std::vector<float> trackLevel;  // track level per hop after gap filling (NaN when none)
    std::vector<float> rideDb;      // smoothed fader ride per hop, dB
    std::vector<float> rideGain;    // the same as linear gain
    std::vector<float> limiterGain; // limiter gain per 32 samples

    float loudnessBefore = -120.0f;
    float loudnessAfter = -120.0f;
    float spreadBefore = 0.0f;      // P90 - P10 of the raw track levels, LU
    float spreadAfter = 0.0f;       // the same with the ride added
    float maxBoostDb = 0.0f;
    float maxCutDb = 0.0f;
    float limiterMaxDb = 0.0f;      // deepest limiter reduction, 0..60 dB
    float limiterPercent = 0.0f;    // share of steps limited by more than 0.5 dB
    float autoTargetLufs = -120.0f;
    float truePeakBefore = -120.0f; // dBTP
    float truePeakAfter = -120.0f;  // dBTP

    double fadeInStart = -1.0;      // -1 = no fade-in
    double fadeInEnd = -1.0;
    double fadeOutStart = -1.0;     // -1 = no fade-out
    double fadeOutEnd = -1.0;
    double edgeFadeIn = 0.0;        // click guard at the start of a trimmed part, samples
    double edgeFadeOut = 0.0;       // click guard at the end of a trimmed part, samples

    // Product of the edge guards and the fade-in and fade-out at a sample, 0..1.
    float fadeGainAt (double sample) const;

    // Ride x limiter x fades at a sample; 1 for a plan that was never built.
    float gainAt (double sample) const;

    // out[i] = gainAt (start + i) for i = 0 .. n-1.
    void getGains (float* out, int32_t n, int64_t start) const;

    // The ride in dB at a sample; 0 for a plan without ride.
    float rideDbAt (double sample) const;
};

// Builds the ride plan for a measured part. Pure: the same inputs give the same plan.
// When stop is given and turns true while the build runs, the build ends early and
// returns nothing: its caller no longer wants this plan. With memory, the plan's limiter
// curve fills a curve kept there from a plan that nobody holds any more, and goes back
// there when this plan is let go of in turn.
std::shared_ptr<const Plan> buildPlan (const Analysis& analysis, PlanSettings settings,
                                       const std::atomic<bool>* stop = nullptr,
                                       const std::shared_ptr<PlanMemory>& memory = nullptr);

// Whether the plan can level a recording: the settings it was built from, its target,
// the ranges of its fades and guards and every ride and limiter gain are finite numbers.
// Settings that are not give gains that are not, or a ride that ignores them; such a
// plan is never exported.
bool isFinitePlan (const Plan& plan);

// (window, smoothing) in seconds for a ride style: smooth (150, 6), tight (80, 2.5),
// anything else (120, 4).
std::pair<float, float> rideWindowAndSmoothing (int32_t ride);

// Linear interpolation of a per-entry curve at a position in entries (v not empty);
// the first value holds before the start and the last value past the end. Inline: the
// limiter and the gain of every played sample call it.
inline float interpolateHops (const std::vector<float>& v, double position)
{
    if (position <= 0.0)
        return v[0];
    // floor (position) + 1 >= size exactly when position >= size - 1; below that the
    // position is small and positive, so truncation is its floor.
    if (position >= static_cast<double> (v.size() - 1))
        return v.back();

    const auto i = static_cast<size_t> (static_cast<int64_t> (position));
    const auto f = static_cast<float> (position - static_cast<double> (i));
    return f * (v[i + 1] - v[i]) + v[i];
}

// Fade shape: -60 dB at t = 0 rising linearly in dB to 0 dB at t = 1, rescaled to run
// from exactly 0 to exactly 1; t is clamped to 0..1.
float fadeCurve (double t);
} // namespace evenset
