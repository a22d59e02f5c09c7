#include "engine/PlanLimiter.h"

#include "engine/CombineFourWays.h"
#include "engine/HugePages.h"
#include "engine/Plan.h"
#include "engine/TrailingAverage.h"

#include <algorithm>
#include <cmath>

namespace evenset
{
namespace
{
// Steps are worked through in blocks small enough to stay in the cache; each stage is
// one simple loop over the block.
constexpr int64_t blockSteps = 4096;

size_t powerOfTwoAtLeast (size_t n)
{
    size_t size = 1;
    while (size < n)
        size <<= 1;
    return size;
}

// The limiter's constants for a sample rate and ceiling.
struct LimiterShape
{
    float ceilLin;     // the ceiling as a linear peak
    float release;     // recovery factor per step: an 80 ms time constant
    int32_t lookAhead; // L32: steps in 3 ms
};

LimiterShape limiterShape (double sampleRate, float ceilingDb)
{
    const float ceiling = ceilingDb - 0.05f;
    const double stepSeconds = 32.0 / sampleRate;
    LimiterShape shape;
    shape.ceilLin = ceiling > -100.0f ? std::pow (10.0f, ceiling * 0.05f) : 0.0f;
    shape.release = static_cast<float> (std::exp (-stepSeconds / 0.08));
    shape.lookAhead = static_cast<int32_t> (std::max (std::lround (0.003 / stepSeconds), 1L));
    return shape;
}

// The gain each step needs before smoothing: it falls at once to what the ridden peak
// needs and recovers to 1 with the release.
class RawGain
{
public:
    RawGain (const std::vector<float>& rideGain, int32_t hopLength, const std::vector<float>& peak32, const LimiterShape& shape)
        : ride (rideGain), hop (hopLength), peaks (peak32), ceilLin (shape.ceilLin), release (shape.release),
          rideAtStart (interpolateHops (rideGain, 0.0))
    {
    }

    // Steps from .. to - 1, in order: the ridden peak (peak times the larger ride gain at
    // the step's two ends) and the raw gain of each.
    void compute (int64_t from, int64_t to, float* ridden, float* raw)
    {
        // The end of step k, sample 32k + 32, lies in hop (32k + 32) / hop; the steps are
        // taken a hop at a time, each interpolated as interpolateHops does.
        const auto lastEntry = static_cast<int64_t> (ride.size()) - 1;
        for (int64_t k = from; k < to;)
        {
            const int64_t h = (32 * k + 32) / hop;
            int64_t end = to;
            float start = ride.back(), slope = 0.0f;
            if (h < lastEntry)
            {
                end = std::min (to, ((h + 1) * hop - 1) / 32); // steps whose end is before hop h + 1
                start = ride[static_cast<size_t> (h)];
                slope = ride[static_cast<size_t> (h + 1)] - start;
            }
            for (; k < end; ++k)
            {
                const double position = static_cast<double> (32 * k + 32) / hop;
                const float rideAtEnd = h < lastEntry ? static_cast<float> (position - static_cast<double> (h)) * slope + start
                                                      : start;
                const float rideMax = std::max (rideAtStart, rideAtEnd);
                rideAtStart = rideAtEnd;

                const float p = rideMax * peaks[static_cast<size_t> (k)];
                const float need = p > ceilLin ? ceilLin / p : 1.0f;
                previous = std::min (recover (previous), need);
                *ridden++ = p;
                *raw++ = previous;
            }
        }
    }

private:
    // One step of the release towards 1. Close below 1 the float step rounds back to
    // the gain it started from; that gain is within rounding of 1, and becomes 1.
    float recover (float gain) const
    {
        const float recovered = 1.0f - (1.0f - gain) * release;
        return recovered == gain ? 1.0f : recovered;
    }

    const std::vector<float>& ride;
    const int32_t hop;
    const std::vector<float>& peaks;
    const float ceilLin, release;
    float rideAtStart;
    float previous = 1.0f;
};

// The smallest raw gain over steps i .. i + span, by a monotonic queue of (step, gain):
// each step enters once, after dropping the queued steps whose gain is no lower, and
// leaves at the front once the window has passed it.
class LookAheadMinimum
{
public:
    explicit LookAheadMinimum (int64_t windowSpan)
        : span (windowSpan), mask (powerOfTwoAtLeast (static_cast<size_t> (windowSpan) + 2) - 1),
          steps (mask + 1), gains (mask + 1)
    {
    }

    // Queues the first span steps (all of them when there are fewer), raw[k] being step k.
    void start (const float* raw, int64_t nSteps)
    {
        for (int64_t k = 0; k < std::min (span, nSteps); ++k)
            enqueue (tail, k, raw[k]);
    }

    // Writes the minimum for steps s .. s + count - 1 into out, raw[i - s] being step i
    // up to the last step or step s + count - 1 + span; the steps before s + span are in.
    void process (int64_t s, size_t count, const float* raw, int64_t nSteps, float* out)
    {
        uint64_t first = head, end = tail; // locals, so the loop keeps them in registers
        for (size_t x = 0; x < count; ++x)
        {
            const int64_t i = s + static_cast<int64_t> (x);
            if (i + span < nSteps)
            {
                head = first;
                enqueue (end, i + span, raw[x + static_cast<size_t> (span)]);
            }
            while (steps[first & mask] < i)
                ++first;
            out[x] = gains[first & mask];
        }
        head = first;
        tail = end;
    }

    // Holds only the given step after a stretch in which every entering step had this
    // gain, so all earlier steps have been dropped or have left.
    void restartAt (int64_t step, float gain)
    {
        head = tail;
        enqueue (tail, step, gain);
    }

private:
    void enqueue (uint64_t& end, int64_t step, float gain)
    {
        while (end > head && gains[(end - 1) & mask] >= gain)
            --end;
        steps[end & mask] = step;
        gains[end & mask] = gain;
        ++end;
    }

    const int64_t span;
    const size_t mask;
    std::vector<int64_t> steps;
    std::vector<float> gains;
    uint64_t head = 0, tail = 0;
};
} // namespace

LimiterCurve buildLimiterCurve (const std::vector<float>& rideGain, int32_t hop,
                                const std::vector<float>& peak32, double sampleRate,
                                float ceilingDb)
{
    LimiterCurve curve;
    const auto nSteps = static_cast<int64_t> (peak32.size());
    if (nSteps == 0 || rideGain.empty())
        return curve;
    reserveOnHugePages (curve.gain, peak32.size());

    const LimiterShape shape = limiterShape (sampleRate, ceilingDb);
    const int64_t n = shape.lookAhead;
    const int64_t span = 2 * n; // the look-ahead minimum spans span + 1 steps
    const float limitedBelow = std::pow (10.0f, -0.025f); // 0.5 dB of reduction
    RawGain rawGain (rideGain, hop, peak32, shape);
    LookAheadMinimum lookAhead (span);
    TrailingAverage::Running average1 (shape.lookAhead), average2 (shape.lookAhead);

    // Inside a long run of raw gains of exactly 1 every later stage gives exactly 1 as
    // well (an average of ones is one), so such stretches are passed over in one go once
    // the stages hold nothing but ones: from 3n + 4 steps after the run starts until its
    // end is within reach of the look-ahead. Shorter runs are not worth it.
    const int64_t settleSteps = 3 * n + 4;
    const int64_t shortestSkip = std::max<int64_t> (64, 2 * (n + 1));

    // For the block of steps s .. e - 1, slot x of the raw and ridden buffers holds step
    // s - 1 + x, up to step e - 1 + span (or the last step).
    const auto slots = static_cast<size_t> (blockSteps + span + 1);
    std::vector<float> raw (slots), ridden (slots), smoothed (static_cast<size_t> (blockSteps));
    float finBefore = 1.0f, finLast = 1.0f; // fin of the two steps before; 1 before the first
    int64_t computedEnd = 0;  // raw gains of steps 0 .. computedEnd - 1 are known
    int64_t previousBase = 0; // step in slot 0 for the previous block
    int64_t lastBelowOne = -1; // the last step before the block whose raw gain is below 1
    float peakAfter = 0.0f, deepest = 1.0f;
    int64_t limited = 0;

    for (int64_t s = 0; s < nSteps; s += blockSteps)
    {
        const int64_t e = std::min (s + blockSteps, nSteps);
        const int64_t base = s - 1;

        // Keep the known steps from base on, then compute the steps up to e - 1 + span.
        if (s > 0)
        {
            const auto keepFrom = static_cast<std::ptrdiff_t> (base - previousBase);
            const auto keepTo = static_cast<std::ptrdiff_t> (computedEnd - previousBase);
            std::copy (raw.begin() + keepFrom, raw.begin() + keepTo, raw.begin());
            std::copy (ridden.begin() + keepFrom, ridden.begin() + keepTo, ridden.begin());
        }
        previousBase = base;
        const int64_t wanted = std::min (e + span, nSteps);
        rawGain.compute (computedEnd, wanted, ridden.data() + (computedEnd - base), raw.data() + (computedEnd - base));
        computedEnd = wanted;

        const auto count = static_cast<size_t> (e - s);
        const float* rawOfStep = raw.data() + 1;   // rawOfStep[i - s] is step i
        const float* riddenBefore = ridden.data(); // riddenBefore[i - s] is step i - 1
        if (s == 0)
            lookAhead.start (rawOfStep, nSteps);

        const size_t before = curve.gain.size();
        curve.gain.resize (before + count - (s == 0 ? 1 : 0));
        float* out = curve.gain.data() + before;

        // Steps x .. to - 1 of the block, stage by stage: the look-ahead minimum over
        // steps i .. i + span, two trailing averages of it, fin (their result but never
        // above the raw gain), and the gain of step i - 1, the smallest fin of steps
        // i - 2, i - 1 and i.
        auto work = [&] (size_t x, size_t to)
        {
            const size_t length = to - x;
            lookAhead.process (s + static_cast<int64_t> (x), length, rawOfStep + x, nSteps, smoothed.data() + x);
            average1.process (smoothed.data() + x, smoothed.data() + x, length);
            average2.process (smoothed.data() + x, smoothed.data() + x, length);
            float finA = finBefore, finB = finLast, highest = peakAfter, lowest = deepest;
            int64_t below = limited;
            float* written = out;
            for (; x < to; ++x)
            {
                const float fin = std::min (smoothed[x], rawOfStep[x]);
                if (s > 0 || x > 0)
                {
                    const float g = std::min (std::min (finA, finB), fin);
                    *written++ = g;
                    highest = std::max (highest, riddenBefore[x] * g);
                    lowest = std::min (lowest, g);
                    below += g < limitedBelow ? 1 : 0;
                }
                finA = finB;
                finB = fin;
            }
            out = written;
            finBefore = finA;
            finLast = finB;
            peakAfter = highest;
            deepest = lowest;
            limited = below;
        };

        // Steps x .. to - 1 inside a run of ones: every stage gives 1.
        auto passOver = [&] (size_t x, size_t to)
        {
            const auto length = static_cast<int64_t> (to - x);
            lookAhead.restartAt (s + static_cast<int64_t> (to) - 1 + span, 1.0f);
            average1.passOverOnes (length);
            average2.passOverOnes (length);
            std::fill (out, out + length, 1.0f);
            out += length;
            const float* ridden = riddenBefore + x;
            peakAfter = std::max (peakAfter, combineFourWays (static_cast<size_t> (length), 0.0f, [ridden] (size_t k) { return ridden[k]; },
                                                              [] (float a, float b) { return std::max (a, b); }));
        };

        // Runs of ones: each step below 1 ends one; the run after the last such step in
        // reach lasts to the end of the series or at least to the end of what is known.
        size_t x = 0;
        int64_t runStart = lastBelowOne + 1;
        for (int64_t k = s; k <= wanted; ++k)
        {
            const bool runEnds = k == wanted ? wanted < nSteps : rawOfStep[k - s] != 1.0f;
            if (! runEnds && k < wanted)
                continue;
            const int64_t runEnd = k == wanted && wanted == nSteps ? nSteps + span + 2 : k; // first step after the run
            const int64_t from = std::max (runStart + settleSteps, s + static_cast<int64_t> (x));
            const int64_t to = std::min (runEnd - span - 2, e);
            if (to - from >= shortestSkip)
            {
                work (x, static_cast<size_t> (from - s));
                passOver (static_cast<size_t> (from - s), static_cast<size_t> (to - s));
                x = static_cast<size_t> (to - s);
            }
            if (k < e && runEnds)
                lastBelowOne = k;
            runStart = k + 1;
        }
        work (x, count);
    }

    // The last step: fin of the step after it is 1.
    const float g = std::min (finBefore, finLast);
    curve.gain.push_back (g);
    curve.peakAfter = std::max (peakAfter, ridden[static_cast<size_t> (nSteps - 1 - previousBase)] * g);
    curve.deepest = std::min (deepest, g);
    curve.limitedSteps = limited + (g < limitedBelow ? 1 : 0);
    return curve;
}
} // namespace evenset
