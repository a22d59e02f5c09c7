#include "engine/Plan.h"

#include "engine/CombineFourWays.h"
#include "engine/LoudnessMeasures.h"
#include "engine/PlanLimiter.h"
#include "engine/PlanMemory.h"
#include "engine/TrackLevelWindow.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace evenset
{
std::pair<float, float> rideWindowAndSmoothing (int32_t ride)
{
    if (ride == PlanSettings::smoothRide)
        return { 150.0f, 6.0f };
    if (ride == PlanSettings::tightRide)
        return { 80.0f, 2.5f };
    return { 120.0f, 4.0f };
}

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

size_t index (int64_t i) { return static_cast<size_t> (i); }

float largerOf (float a, float b) { return std::max (a, b); }

// The percentile of a list through a scratch copy, so the list keeps its order.
float percentileOf (const std::vector<float>& values, float p, std::vector<float>& scratch)
{
    scratch.assign (values.begin(), values.end());
    return percentile (scratch, p);
}

float p90MinusP10 (const std::vector<float>& values, std::vector<float>& scratch)
{
    return percentileOf (values, 0.9f, scratch) - percentileOf (values, 0.1f, scratch);
}

float gainToDbOr (float gain, float floorDb)
{
    return gain > 0.0f ? std::max (20.0f * std::log10 (gain), floorDb) : floorDb;
}

// The hop lengths that a ride style's window and smoothing come to.
struct RideShape
{
    int32_t windowHops;    // Wh
    int32_t minValid;      // loud hops a window needs for a level
    int32_t offset;        // t: how far each of the two windows reaches past the hop
    int32_t radius;        // R: half-width of the smoothing kernel
    double sigmaHops;      // smoothing standard deviation in hops
};

RideShape rideShape (int32_t ride, double hopSeconds)
{
    const auto [windowSeconds, sigmaSeconds] = rideWindowAndSmoothing (ride);
    RideShape shape;
    shape.windowHops = static_cast<int32_t> (std::max (std::lround (windowSeconds / hopSeconds), 2L));
    shape.minValid = static_cast<int32_t> (std::lround (12.0 / hopSeconds));
    shape.offset = shape.windowHops / 10;
    shape.sigmaHops = sigmaSeconds / hopSeconds;
    shape.radius = static_cast<int32_t> (std::ceil (3.0 * shape.sigmaHops));
    return shape;
}

// First loud hop in 0 .. L-1 (L when none) and last loud hop in L .. 1 (0 when none).
struct LoudSpan
{
    int32_t first;
    int32_t last;
};

LoudSpan findLoudSpan (const std::vector<float>& hopLoudness, int32_t lastHop)
{
    LoudSpan span { lastHop, 0 };
    for (int32_t h = 0; h < lastHop; ++h)
        if (isLoudHop (hopLoudness[index (h)]))
        {
            span.first = h;
            break;
        }
    for (int32_t h = lastHop; h >= 1; --h)
        if (isLoudHop (hopLoudness[index (h)]))
        {
            span.last = h;
            break;
        }
    return span;
}

// Raw track level of every loud hop: the lower of a window that ends t hops after it and
// one that starts t hops before it. Both are windows s .. s + Wh, so the level of every
// window start is taken once, sliding along.
std::vector<float> rawTrackLevels (const std::vector<float>& hopLoudness, LoudSpan span,
                                   const RideShape& shape)
{
    const auto nHops = static_cast<int32_t> (hopLoudness.size());
    const int32_t wh = shape.windowHops, t = shape.offset;
    TrackLevelWindow window (hopLoudness, span.first, span.last, wh, shape.minValid);

    // Window starts run from t - Wh (for hop 0's first window) to nHops - 1 - t.
    const int32_t lowestStart = t - wh;
    std::vector<float> levelFrom (index (nHops - 1 - t - lowestStart + 1));
    for (int32_t start = lowestStart; start <= nHops - 1 - t; ++start)
        levelFrom[index (start - lowestStart)] = window.levelOfWindowAt (start);

    std::vector<float> raw (index (nHops), notANumber);
    for (int32_t h = 0; h < nHops; ++h)
    {
        if (! isLoudHop (hopLoudness[index (h)]))
            continue;
        const float a = levelFrom[index (h + t - wh - lowestStart)];
        const float b = levelFrom[index (h - t - lowestStart)];
        raw[index (h)] = std::isnan (a) ? b : (std::isnan (b) ? a : std::min (a, b));
    }
    return raw;
}

// Fills the NaN gaps of the raw levels: flat before the first and after the last level,
// straight lines between two levels. Stays all NaN when there is no level.
std::vector<float> fillGaps (const std::vector<float>& raw)
{
    std::vector<float> filled (raw);
    const auto n = static_cast<int64_t> (raw.size());
    int64_t previous = -1;
    for (int64_t j = 0; j < n; ++j)
    {
        if (std::isnan (raw[index (j)]))
            continue;
        if (previous < 0)
            std::fill (filled.begin(), filled.begin() + j, raw[index (j)]);
        else
        {
            const float from = raw[index (previous)], to = raw[index (j)];
            const auto span = static_cast<float> (j - previous);
            for (int64_t g = previous + 1; g < j; ++g)
                filled[index (g)] = from + static_cast<float> (g - previous) * (to - from) / span;
        }
        previous = j;
    }
    if (previous >= 0)
        std::fill (filled.begin() + previous + 1, filled.end(), raw[index (previous)]);
    return filled;
}

// How far each hop's ride may rise before the highest true peak within R hops would go
// past the ceiling plus the limit: (ceiling - 0.05) + limit - that peak, in dB.
std::vector<float> headroomPerHop (const std::vector<float>& peak32, int32_t hop, int32_t nHops,
                                   int32_t radius, const PlanSettings& settings)
{
    const auto nSteps = static_cast<int64_t> (peak32.size());
    const int64_t q = hop / 32;

    // Largest peak of the steps hq .. (h + 1)q - 1; hop h looks at steps (h - 1)q .. (h + 1)q.
    std::vector<float> segmentPeak (index (nHops), 0.0f);
    for (int64_t h = 0; h < nHops; ++h)
    {
        const int64_t begin = std::min (h * q, nSteps), end = std::min ((h + 1) * q, nSteps);
        const float* steps = peak32.data() + begin;
        segmentPeak[index (h)] = combineFourWays (index (end - begin), 0.0f, [steps] (size_t k) { return steps[k]; }, largerOf);
    }

    std::vector<float> peakDb (index (nHops));
    for (int64_t h = 0; h < nHops; ++h)
    {
        float m = segmentPeak[index (h)];
        if (h > 0)
            m = std::max (m, segmentPeak[index (h - 1)]);
        if ((h + 1) * q < nSteps)
            m = std::max (m, peak32[index ((h + 1) * q)]);
        peakDb[index (h)] = gainToDbOr (m, -200.0f);
    }

    const float allowed = (settings.ceilingDb - 0.05f) + settings.limitDb;
    std::vector<float> headroom (index (nHops));
    for (int32_t h = 0; h < nHops; ++h)
    {
        float m = -200.0f;
        for (int32_t j = std::max (h - radius, 0); j <= std::min (h + radius, nHops - 1); ++j)
            m = std::max (m, peakDb[index (j)]);
        headroom[index (h)] = allowed - m;
    }
    return headroom;
}

// Gaussian smoothing of the per-hop gain; the kernel is renormalised where it runs past
// either end.
std::vector<float> smoothRide (const std::vector<float>& gain, const RideShape& shape)
{
    const int32_t radius = shape.radius;
    std::vector<double> kernel (index (2 * static_cast<int64_t> (radius) + 1));
    for (int32_t k = -radius; k <= radius; ++k)
    {
        const double u = k / shape.sigmaHops;
        kernel[index (k + radius)] = std::exp (-0.5 * u * u);
    }

    const auto nHops = static_cast<int32_t> (gain.size());
    std::vector<float> ride (gain.size());
    for (int32_t h = 0; h < nHops; ++h)
    {
        double sum = 0.0, weight = 0.0;
        for (int32_t k = std::max (-radius, -h); k <= std::min (radius, nHops - 1 - h); ++k)
        {
            const double w = kernel[index (k + radius)];
            sum += gain[index (h + k)] * w;
            weight += w;
        }
        ride[index (h)] = static_cast<float> (sum / weight);
    }
    return ride;
}

// What the plan does to each 100 ms block's power: ride squared, fade squared and the
// mean squared limiter gain over the block's 32-sample steps.
std::vector<float> blockWeights (const Analysis& analysis, const Plan& plan)
{
    const int64_t bs = analysis.blockSize;
    const auto nSteps = static_cast<int64_t> (plan.limiterGain.size());
    const int64_t stepsPerBlock = std::max<int64_t> (bs / 32, 1);
    std::vector<float> weights (analysis.blockPower.size());
    for (size_t b = 0; b < weights.size(); ++b)
    {
        const double centre = (static_cast<double> (b) + 0.5) * static_cast<double> (bs);
        const float ride = interpolateHops (plan.rideGain, centre / plan.hop);

        const int64_t firstStep = static_cast<int64_t> (b) * bs / 32;
        const int64_t endStep = std::min (firstStep + stepsPerBlock, nSteps);
        double lim = 1.0;
        if (endStep > firstStep)
        {
            const float* steps = plan.limiterGain.data() + firstStep;
            const double sum = combineFourWays (
                index (endStep - firstStep), 0.0, [steps] (size_t k) { return static_cast<double> (steps[k]) * steps[k]; },
                [] (double a, double b) { return a + b; });
            lim = sum / static_cast<double> (endStep - firstStep);
        }

        const float fade = plan.fadeGainAt (centre);
        weights[b] = ride * ride * fade * fade * static_cast<float> (lim);
    }
    return weights;
}
} // namespace

std::shared_ptr<const Plan> buildPlan (const Analysis& analysis, PlanSettings settings, const std::atomic<bool>* stop,
                                       const std::shared_ptr<PlanMemory>& memory)
{
    const auto stopped = [stop] { return stop != nullptr && stop->load (std::memory_order_relaxed); };
    std::shared_ptr<Plan> plan;
    if (memory == nullptr)
        plan = std::make_shared<Plan>();
    else
        plan = std::shared_ptr<Plan> (new Plan(), [kept = std::weak_ptr<PlanMemory> (memory)] (Plan* done)
                                      {
                                          if (const auto m = kept.lock())
                                              m->give (std::move (done->limiterGain));
                                          delete done;
                                      });
    Plan& p = *plan;
    const double sr = analysis.sampleRate;

    // Header and the loudness around every hop.
    p.sampleRate = sr;
    p.length = analysis.length;
    p.hop = 5 * analysis.blockSize;
    p.settings = settings;
    const auto lastHop = static_cast<int32_t> (p.length / p.hop);
    const int32_t nHops = lastHop + 1;
    const double hopSeconds = p.hop / sr;
    p.hopLoudness.resize (index (nHops));
    for (int32_t h = 0; h < nHops; ++h)
        p.hopLoudness[index (h)] = analysis.hopLoudness (h);

    const RideShape shape = rideShape (settings.ride, hopSeconds);
    const LoudSpan span = findLoudSpan (p.hopLoudness, lastHop);

    // Click guards at the edges of a trimmed part, fades inside the loud span.
    if (analysis.start > 0)
        p.edgeFadeIn = 0.01 * sr;
    if (analysis.start + analysis.length < analysis.fileLength)
        p.edgeFadeOut = 0.01 * sr;
    {
        const double a = static_cast<double> (span.first) * p.hop;
        const double b = static_cast<double> (span.last) * p.hop;
        const double half = std::max (b - a, 0.0) * 0.5;
        const double fadeIn = std::min (half, settings.fadeInSeconds * sr);
        const double fadeOut = std::min (half, settings.fadeOutSeconds * sr);
        if (fadeIn > 0.0)
        {
            p.fadeInStart = a;
            p.fadeInEnd = a + fadeIn;
        }
        if (fadeOut > 0.0)
        {
            p.fadeOutStart = b - fadeOut;
            p.fadeOutEnd = b;
        }
    }

    // Track level per hop.
    const std::vector<float> raw = rawTrackLevels (p.hopLoudness, span, shape);
    std::vector<float> valid;
    valid.reserve (raw.size());
    for (float level : raw)
        if (! std::isnan (level))
            valid.push_back (level);
    p.trackLevel = fillGaps (raw);

    if (stopped())
        return nullptr;

    const std::vector<float> headroom = headroomPerHop (analysis.peak32, p.hop, nHops, shape.radius, settings);

    // Target, and the gain that moves each hop's track level towards it.
    std::vector<float> scratch;
    scratch.reserve (valid.size());
    if (! valid.empty())
    {
        const float median = percentileOf (valid, 0.5f, scratch);
        const float amountFloor = std::max (settings.amount, 0.05f);
        scratch.clear();
        for (int32_t h = 0; h < nHops; ++h)
            if (! std::isnan (raw[index (h)]))
                scratch.push_back (raw[index (h)] + headroom[index (h)] / amountFloor);
        p.autoTargetLufs = std::min (percentile (scratch, 0.1f), median);
    }
    p.targetLufs = settings.autoTarget ? p.autoTargetLufs : settings.targetLufs;

    std::vector<float> gain (index (nHops), 0.0f);
    if (! valid.empty())
        for (int32_t h = 0; h < nHops; ++h)
        {
            float g = (p.targetLufs - p.trackLevel[index (h)]) * settings.amount;
            g = g < -settings.rangeDb ? -settings.rangeDb : std::min (settings.rangeDb, g);
            gain[index (h)] = std::min (g, headroom[index (h)]);
        }

    p.rideDb = smoothRide (gain, shape);
    p.rideGain.resize (p.rideDb.size());
    for (size_t h = 0; h < p.rideDb.size(); ++h)
        p.rideGain[h] = p.rideDb[h] > -200.0f ? std::pow (10.0f, p.rideDb[h] * 0.05f) : 0.0f;

    if (stopped())
        return nullptr;

    LimiterCurve limiter = buildLimiterCurve (p.rideGain, p.hop, analysis.peak32, sr, settings.ceilingDb, stop,
                                              memory != nullptr ? memory->take (analysis.peak32.size()) : std::vector<float>());
    p.limiterGain = std::move (limiter.gain); // a plan given up on gives its curve back to the memory
    if (stopped())
        return nullptr;

    // Statistics.
    p.truePeakBefore = gainToDbOr (limiter.peakBefore, -120.0f);
    p.truePeakAfter = gainToDbOr (limiter.peakAfter, -120.0f);

    if (! valid.empty())
    {
        p.spreadBefore = p90MinusP10 (valid, scratch);
        std::vector<float> ridden;
        ridden.reserve (valid.size());
        for (int32_t h = 0; h < nHops; ++h)
            if (! std::isnan (raw[index (h)]))
                ridden.push_back (raw[index (h)] + p.rideDb[index (h)]);
        p.spreadAfter = p90MinusP10 (ridden, scratch);
    }

    for (float db : p.rideDb)
    {
        p.maxBoostDb = std::max (p.maxBoostDb, db);
        p.maxCutDb = std::max (p.maxCutDb, -db);
    }

    p.limiterMaxDb = limiter.deepest > 0.0f ? 0.0f - std::max (20.0f * std::log10 (limiter.deepest), -60.0f) : 60.0f;
    if (! p.limiterGain.empty())
        p.limiterPercent = 100.0f * static_cast<float> (limiter.limitedSteps) / static_cast<float> (p.limiterGain.size());

    p.loudnessBefore = analysis.integratedLoudness();
    const std::vector<float> weights = blockWeights (analysis, p);
    p.loudnessAfter = analysis.integratedLoudness (&weights);
    return plan;
}
} // namespace evenset
