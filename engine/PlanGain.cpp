#include "engine/Plan.h"

#include <algorithm>
#include <cmath>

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

    for (int32_t i = 0; i < n; ++i)
        out[i] = rideTimesLimiter (*this, static_cast<double> (start + i));

    if (fadeInEnd > 0.0 || fadeOutEnd > 0.0 || edgeFadeIn > 0.0 || edgeFadeOut > 0.0)
        for (int32_t i = 0; i < n; ++i)
            out[i] = fadeGainAt (static_cast<double> (start + i)) * out[i];
}

float Plan::rideDbAt (double s) const
{
    if (rideDb.empty())
        return 0.0f;
    return interpolateHops (rideDb, s / hop);
}
} // namespace evenset
