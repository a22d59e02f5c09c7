#include "engine/PlanLimiter.h"

#include "engine/Plan.h"
#include "engine/TrailingAverage.h"

#include <algorithm>
#include <cmath>

namespace evenset
{
namespace
{
size_t powerOfTwoAtLeast (size_t n)
{
    size_t size = 1;
    while (size < n)
        size <<= 1;
    return size;
}
} // namespace

LimiterCurve buildLimiterCurve (const std::vector<float>& rideGain, int32_t hop,
                                const std::vector<float>& peak32, double sampleRate,
                                float ceilingDb)
{
    LimiterCurve curve;
    const auto nSteps = static_cast<int64_t> (peak32.size());
    if (nSteps == 0 || rideGain.empty())
        return curve;
    curve.gain.resize (peak32.size());

    const float ceiling = ceilingDb - 0.05f;
    const float ceilLin = ceiling > -100.0f ? std::pow (10.0f, ceiling * 0.05f) : 0.0f;
    const double stepSeconds = 32.0 / sampleRate;
    const auto release = static_cast<float> (std::exp (-stepSeconds / 0.08));
    const auto lookAhead = static_cast<int32_t> (std::max (std::lround (0.003 / stepSeconds), 1L));
    const int64_t delay = 2 * static_cast<int64_t> (lookAhead); // the look-ahead window spans delay + 1 steps

    // Steps k - 1 .. k + delay are in flight at once: their raw gains and ridden peaks
    // live in rings, the look-ahead minimum in a monotonic queue of (step, gain).
    const size_t ringSize = powerOfTwoAtLeast (static_cast<size_t> (delay) + 3);
    const size_t ringMask = ringSize - 1;
    std::vector<float> rawRing (ringSize), peakRing (ringSize);
    std::vector<int64_t> queueStep (ringSize);
    std::vector<float> queueGain (ringSize);
    uint64_t queueHead = 0, queueTail = 0;

    TrailingAverage::Running average1 (lookAhead), average2 (lookAhead);
    float finBefore = 1.0f; // fin[k - 1] for the step k whose gain is written next
    float finLast = 1.0f;   // fin[k]
    float peakAfter = 0.0f;

    // Takes step i once the minimum over steps i .. i + delay is known; writes the gain
    // of step i - 1, which needs fin[i].
    auto settle = [&] (int64_t i, float ahead)
    {
        const float smoothed = average2.next (average1.next (ahead));
        const float fin = std::min (smoothed, rawRing[static_cast<size_t> (i) & ringMask]);
        if (i > 0)
        {
            const float g = std::min (std::min (finBefore, finLast), fin);
            curve.gain[static_cast<size_t> (i - 1)] = g;
            peakAfter = std::max (peakAfter, peakRing[static_cast<size_t> (i - 1) & ringMask] * g);
            finBefore = finLast;
        }
        finLast = fin;
    };

    auto minimumFrom = [&] (int64_t i)
    {
        while (queueStep[queueHead & ringMask] < i)
            ++queueHead;
        return queueGain[queueHead & ringMask];
    };

    float previous = 1.0f;
    float rideAtStart = interpolateHops (rideGain, 0.0);
    for (int64_t k = 0; k < nSteps; ++k)
    {
        // The ride gain at both ends of the step; the end of one step is the start of the next.
        const float rideAtEnd = interpolateHops (rideGain, static_cast<double> (32 * k + 32) / hop);
        const float rideMax = std::max (rideAtStart, rideAtEnd);
        rideAtStart = rideAtEnd;

        const float p = rideMax * peak32[static_cast<size_t> (k)];
        const float need = p > ceilLin ? ceilLin / p : 1.0f;
        const float recovered = previous == 1.0f ? 1.0f : 1.0f - (1.0f - previous) * release;
        const float raw = std::min (recovered, need);
        previous = raw;

        rawRing[static_cast<size_t> (k) & ringMask] = raw;
        peakRing[static_cast<size_t> (k) & ringMask] = p;

        while (queueTail > queueHead && queueGain[(queueTail - 1) & ringMask] >= raw)
            --queueTail;
        queueStep[queueTail & ringMask] = k;
        queueGain[queueTail & ringMask] = raw;
        ++queueTail;

        if (k >= delay)
            settle (k - delay, minimumFrom (k - delay));
    }

    for (int64_t i = std::max<int64_t> (nSteps - delay, 0); i < nSteps; ++i)
        settle (i, minimumFrom (i));

    const float g = std::min (finBefore, finLast);
    curve.gain.back() = g;
    curve.peakAfter = std::max (peakAfter, peakRing[static_cast<size_t> (nSteps - 1) & ringMask] * g);
    return curve;
}
} // namespace evenset
