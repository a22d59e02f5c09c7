#include "engine/Plan.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace evenset
{
float fadeCurve (double t)
{
    t = t < 0.0 ? 0.0 : std::min (t, 1.0);
    return static_cast<float> ((std::pow (10.0, -3.0 * (1.0 - t)) - 0.001) / 0.999);
}

float Plan::fadeGainAt (double s) const
{
    float r = 1.0f;

    if (edgeFadeIn > 0.0 && s < edgeFadeIn)
        r = static_cast<float> (std::max (s / edgeFadeIn, 0.0));

    const auto e = static_cast<double> (length - 1);
    if (edgeFadeOut > 0.0 && s > e - edgeFadeOut)
        r *= static_cast<float> (std::max ((e - s) / edgeFadeOut, 0.0));

    if (fadeInEnd > 0.0)
    {
        float factor = 1.0f;
        if (s <= fadeInStart)
            factor = 0.0f;
        else if (s < fadeInEnd)
            factor = fadeCurve ((s - fadeInStart) / (fadeInEnd - fadeInStart));
        r *= factor;
    }

    if (fadeOutEnd > 0.0)
    {
        float factor = 1.0f;
        if (s >= fadeOutEnd)
            factor = 0.0f;
        else if (s > fadeOutStart)
            factor = fadeCurve ((fadeOutEnd - s) / (fadeOutEnd - fadeOutStart));
        r *= factor;
    }

    return r;
}

namespace
{
// Ride times limiter at a sample of a plan whose curves are not empty. The limiter value
// of step k sits at the step's centre (sample 32k + 16), the ride value of hop h at the
// hop's first sample.
float rideTimesLimiter (const Plan& plan, double s)
{
    const float lim = interpolateHops (plan.limiterGain, std::max ((s - 16.0) * 0.03125, 0.0));
    const float ride = interpolateHops (plan.rideGain, s / plan.hop);
    return ride * lim;
}
} // namespace

float Plan::gainAt (double s) const
{
    if (rideGain.empty() || limiterGain.empty())
        return 1.0f;

    return rideTimesLimiter (*this, s) * fadeGainAt (s);
}

void Plan::getGains (float* out, int32_t n, int64_t start) const
{
    if (rideGain.empty() || limiterGain.empty())
    {
        std::fill (out, out + std::max (n, 0), 1.0f);
        return;
    }

    // Runs of samples that share one limiter step and one hop are interpolated between
    // the same two values of each curve, with the same arithmetic as rideTimesLimiter,
    // in a loop without branches; samples at the curves' ends go one by one.
    const double lastStep = static_cast<double> (limiterGain.size() - 1);
    const double lastHop = static_cast<double> (rideGain.size() - 1);
    const double hopLength = static_cast<double> (hop);
    int32_t i = 0;
    while (i < n)
    {
        const int64_t s = start + i;
        const double sd = static_cast<double> (s);
        const double limiterPosition = (sd - 16.0) * 0.03125;
        const double ridePosition = sd / hopLength;
        if (! (limiterPosition > 0.0 && limiterPosition < lastStep && ridePosition > 0.0 && ridePosition < lastHop))
        {
            out[i] = rideTimesLimiter (*this, sd);
            ++i;
            continue;
        }

        const auto k = static_cast<int64_t> (limiterPosition);
        const auto h = static_cast<int64_t> (ridePosition);
        // Up to the next step's centre and the next hop's first sample, where the
        // positions reach k + 1 and h + 1.
        const int64_t runEnd = std::min ({ start + n, 32 * (k + 1) + 16, (h + 1) * static_cast<int64_t> (hop) });
        const auto count = static_cast<int32_t> (runEnd - s);

        const float limiterBase = limiterGain[(size_t) k];
        const float limiterSlope = limiterGain[(size_t) k + 1] - limiterBase;
        const float rideBase = rideGain[(size_t) h];
        const float rideSlope = rideGain[(size_t) h + 1] - rideBase;
        const double stepIndex = static_cast<double> (k), hopIndex = static_cast<double> (h);
        float* run = out + i;
        for (int32_t j = 0; j < count; ++j)
        {
            const double sample = sd + static_cast<double> (j);
            const auto limiterFraction = static_cast<float> ((sample - 16.0) * 0.03125 - stepIndex);
            const auto rideFraction = static_cast<float> (sample / hopLength - hopIndex);
            run[j] = (rideFraction * rideSlope + rideBase) * (limiterFraction * limiterSlope + limiterBase);
        }
        i += count;
    }

    if (fadeInEnd > 0.0 || fadeOutEnd > 0.0 || edgeFadeIn > 0.0 || edgeFadeOut > 0.0)
    {
        // Between the fades every factor of fadeGainAt is exactly 1.
        constexpr double infinity = std::numeric_limits<double>::infinity();
        double clearFrom = -infinity, clearTo = infinity;
        if (edgeFadeIn > 0.0)
            clearFrom = std::max (clearFrom, edgeFadeIn);
        if (edgeFadeOut > 0.0)
            clearTo = std::min (clearTo, static_cast<double> (length - 1) - edgeFadeOut);
        if (fadeInEnd > 0.0)
            clearFrom = std::max ({ clearFrom, fadeInEnd, std::nextafter (fadeInStart, infinity) });
        if (fadeOutEnd > 0.0)
            clearTo = std::min ({ clearTo, fadeOutStart, std::nextafter (fadeOutEnd, -infinity) });

        for (int32_t i = 0; i < n; ++i)
        {
            const auto s = static_cast<double> (start + i);
            if (! (s >= clearFrom && s <= clearTo))
                out[i] = fadeGainAt (s) * out[i];
        }
    }
}

float Plan::rideDbAt (double s) const
{
    if (rideDb.empty())
        return 0.0f;
    return interpolateHops (rideDb, s / hop);
}

bool isFinitePlan (const Plan& plan)
{
    const auto& k = plan.settings;
    const auto finite = [] (auto v) { return std::isfinite (v); };
    const auto allFinite = [&] (const std::vector<float>& v) { return std::all_of (v.begin(), v.end(), finite); };

    return finite (k.targetLufs) && finite (k.amount) && finite (k.rangeDb) && finite (k.ceilingDb)
           && finite (k.limitDb) && finite (k.fadeInSeconds) && finite (k.fadeOutSeconds) && finite (plan.targetLufs)
           && finite (plan.fadeInStart) && finite (plan.fadeInEnd) && finite (plan.fadeOutStart)
           && finite (plan.fadeOutEnd) && finite (plan.edgeFadeIn) && finite (plan.edgeFadeOut)
           && allFinite (plan.rideGain) && allFinite (plan.limiterGain);
}
} // namespace evenset
