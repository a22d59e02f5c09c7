#include "engine/PlanLimiter.h"

#include "engine/CombineFourWays.h"
#include "engine/HugePages.h"
#include "engine/Plan.h"
#include "engine/TrailingAverage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace evenset
{
namespace
{
// Steps are worked through in blocks small enough to stay in the cache; each stage is
// one simple loop over the block.
constexpr int64_t blockSteps = 4096;

// The raw gains are worked out for this many steps at a time.
constexpr int64_t runSteps = 4 * blockSteps;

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
    // the step's two ends) and the raw gain of each. Kept out of line (as FinalGain::block
    // is): inlined into the block loop, the running values were kept in memory across
    // its calls, which cost a third of the limiter's time.
    [[gnu::noinline]] void compute (int64_t from, int64_t to, float* ridden, float* raw)
    {
        rideAtEnds (from, to, ridden);
        gains (ridden, peaks.data() + from, raw, static_cast<size_t> (to - from));
    }

    // The highest peak of the steps so far. A largest value is the same whatever the
    // order the values come in: NaN never wins over a number, nor -0 over the 0 that
    // the search starts from.
    float peakBefore() const { return highestPeak; }

private:
    // The ride at the end of steps from .. to - 1. The end of step k, sample 32k + 32,
    // lies in hop (32k + 32) / hop; the steps are taken a hop at a time, each
    // interpolated as interpolateHops does, in a loop that the compiler vectorises.
    void rideAtEnds (int64_t from, int64_t to, float* out) const
    {
        const auto lastEntry = static_cast<int64_t> (ride.size()) - 1;
        for (int64_t k = from; k < to;)
        {
            const int64_t h = (32 * k + 32) / hop;
            int64_t end = to;
            if (h < lastEntry)
            {
                end = std::min (to, ((h + 1) * hop - 1) / 32); // steps whose end is before hop h + 1
                const float start = ride[static_cast<size_t> (h)], slope = ride[static_cast<size_t> (h + 1)] - start;
                // Sample 32 (k + i) + 32 as first + 32 i: whole numbers, so exactly the same double.
                const double hopLength = hop, hopIndex = static_cast<double> (h), first = static_cast<double> (32 * k + 32);
                const auto count = static_cast<int32_t> (end - k);
                for (int32_t i = 0; i < count; ++i)
                {
                    const double position = (first + 32.0 * i) / hopLength;
                    out[i] = static_cast<float> (position - hopIndex) * slope + start;
                }
            }
            else
                std::fill (out, out + (end - k), ride.back());
            out += end - k;
            k = end;
        }
    }

    // One step of the raw gain: the release, then the ridden peak's need where it is over
    // the ceiling (rare; the release alone is the usual step).
    float next (float gain, float ridden) const
    {
        gain = recover (gain);
        if (ridden > ceilLin)
            gain = std::min (gain, ceilLin / ridden);
        return gain;
    }

    static bool sameBits (float a, float b)
    {
        uint32_t x, y;
        std::memcpy (&x, &a, sizeof x);
        std::memcpy (&y, &b, sizeof y);
        return x == y;
    }

    // The ridden peaks and raw gains of count steps, from the ride at each step's end
    // (in ridden, which the ridden peaks replace) and the steps' peaks.
    //
    // Each step's gain waits on the one before, so one chain runs at the speed of its
    // arithmetic's latency. The steps are cut into chains that run side by side: every
    // chain but the first starts from a guess (1). The gain is all the state there is,
    // so once the true gain, carried on from the chain before, equals a chain's own at
    // one step, the two stay equal from there on; the true gain replaces a chain's only
    // up to that step, usually the next limited step, and every value is exactly that
    // of one chain through all the steps. The peaks are read inside the chains, where
    // their loads overlap the arithmetic.
    void gains (float* ridden, const float* peak, float* raw, size_t count)
    {
        if (count == 0)
            return;
        float g[chains], atStart[chains], top[chains];
        const size_t length = count >= chains * shortestChain ? count / chains : count;
        const size_t used = count / length; // chains: 1, or all of them
        for (size_t c = 0; c < used; ++c)
        {
            g[c] = c == 0 ? previousGain : 1.0f;
            atStart[c] = c == 0 ? rideAtStart : ridden[c * length - 1];
            top[c] = 0.0f;
        }
        const auto step = [&] (size_t c, size_t k)
        {
            const float atEnd = ridden[k];
            const float p = std::max (atStart[c], atEnd) * peak[k];
            top[c] = std::max (top[c], peak[k]);
            atStart[c] = atEnd;
            ridden[k] = p;
            raw[k] = g[c] = next (g[c], p);
        };
        if (used == chains)
            for (size_t i = 0; i < length; ++i)
                for (size_t c = 0; c < chains; ++c)
                    step (c, c * length + i);
        else
            for (size_t k = 0; k < length; ++k)
                step (0, k);
        for (size_t k = used * length; k < count; ++k) // the remainder, with the last chain
            step (used - 1, k);
        rideAtStart = atStart[used - 1];
        for (size_t c = 0; c < used; ++c)
            highestPeak = std::max (highestPeak, top[c]);

        // Each chain after the first from the true gain at its start, until they agree.
        float gain = g[0];
        for (size_t c = 1; c < used; ++c)
        {
            const size_t end = c + 1 < used ? (c + 1) * length : count;
            for (size_t k = c * length; k < end; ++k)
            {
                gain = next (gain, ridden[k]);
                if (sameBits (gain, raw[k]))
                    break;
                raw[k] = gain;
            }
            gain = raw[end - 1];
        }
        previousGain = raw[count - 1];
    }

    // One step of the release towards 1. Close below 1 the float step rounds back to
    // the gain it started from; that gain is within rounding of 1, and becomes 1.
    float recover (float gain) const
    {
        if (gain == 1.0f) // the usual case, taken apart so that 1s don't wait on each other
            return 1.0f;
        const float recovered = 1.0f - (1.0f - gain) * release;
        return recovered == gain ? 1.0f : recovered;
    }

    const std::vector<float>& ride;
    const int32_t hop;
    const std::vector<float>& peaks;
    const float ceilLin, release;
    float rideAtStart;
    float previousGain = 1.0f;
    float highestPeak = 0.0f;
    static constexpr size_t chains = 2, shortestChain = 1024;
};

// out[x] = the smallest of in[x .. x + span] for x < count; in holds count + span
// values and scratch has room for as many. The minima over widths 1, 2, 4 .. are built
// in place, each pass one loop that the compiler vectorises, and the window is then
// covered by two of them.
void windowMinimum (const float* in, size_t count, size_t span, float* out, float* scratch)
{
    const size_t total = count + span;
    std::copy (in, in + total, scratch);
    size_t width = 1; // scratch[i] is the smallest of in[i .. i + width - 1]
    for (; 2 * width <= span + 1; width *= 2)
        for (size_t i = 0; i + width < total; ++i)
            scratch[i] = std::min (scratch[i], scratch[i + width]);

    const size_t second = span + 1 - width;
    for (size_t x = 0; x < count; ++x)
        out[x] = std::min (scratch[x], scratch[x + second]);
}

// The last stage: the gain of each step is the smallest fin (the smoothed gain, never
// above the raw gain) of the step and its two neighbours; the statistics follow it.
class FinalGain
{
public:
    // Writes the gains from step 0 on into gains.
    explicit FinalGain (float* gains) : next (gains) {}

    // Steps s .. s + count - 1 of a block: smoothed[x] and raw[x] are step s + x,
    // riddenBefore[x] the ridden peak of step s + x - 1, whose gain is written.
    //
    // Four steps at a time. min (x, y) in the instructions is x < y ? x : y, so
    // std::min (a, b), b < a ? b : a, is min (b, a), NaN and -0 included, and std::max
    // (a, b) is max (b, a). The largest, the smallest and the count come out the same
    // in four lanes as in one: a NaN never wins over a number, nor -0 over the 0 or
    // more that the largest starts from, and no running value is ever NaN.
    [[gnu::noinline]] void block (const float* smoothed, const float* raw, const float* riddenBefore, size_t count,
                                  bool firstBlock)
    {
        // fins[i] is the fin of step s + i - 2: the block's, after the two before it
        // (1 before step 0, whose gain follows with step 1's fin).
        fins.resize (count + 2);
        float* fin = fins.data();
        fin[0] = finBefore;
        fin[1] = firstBlock ? 1.0f : finLast;
        size_t x = 0;
        for (; x + 4 <= count; x += 4)
            _mm_storeu_ps (fin + 2 + x, _mm_min_ps (_mm_loadu_ps (raw + x), _mm_loadu_ps (smoothed + x)));
        for (; x < count; ++x)
            fin[2 + x] = std::min (smoothed[x], raw[x]);

        // The gain of step s + x - 1 is the smallest fin of steps s + x - 2 .. s + x.
        const size_t from = firstBlock ? 1 : 0;
        float* out = next;
        __m128 highest = _mm_set1_ps (peakAfter), lowest = _mm_set1_ps (deepest);
        const __m128 limitedGain = _mm_set1_ps (limitedBelow);
        __m128i below = _mm_setzero_si128();
        x = from;
        for (; x + 4 <= count; x += 4)
        {
            const __m128 g = _mm_min_ps (_mm_loadu_ps (fin + x + 2), _mm_min_ps (_mm_loadu_ps (fin + x + 1), _mm_loadu_ps (fin + x)));
            _mm_storeu_ps (out, g);
            out += 4;
            highest = _mm_max_ps (_mm_mul_ps (_mm_loadu_ps (riddenBefore + x), g), highest);
            lowest = _mm_min_ps (g, lowest);
            below = _mm_sub_epi32 (below, _mm_castps_si128 (_mm_cmplt_ps (g, limitedGain)));
        }
        float high[4], low[4];
        int32_t counts[4];
        _mm_storeu_ps (high, highest);
        _mm_storeu_ps (low, lowest);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (counts), below);
        for (int lane = 0; lane < 4; ++lane)
        {
            peakAfter = std::max (peakAfter, high[lane]);
            deepest = std::min (deepest, low[lane]);
            limited += counts[lane];
        }
        for (; x < count; ++x)
        {
            const float g = std::min (std::min (fin[x], fin[x + 1]), fin[x + 2]);
            *out++ = g;
            peakAfter = std::max (peakAfter, riddenBefore[x] * g);
            deepest = std::min (deepest, g);
            limited += g < limitedBelow ? 1 : 0;
        }
        next = out;
        finBefore = fin[count];
        finLast = fin[count + 1];
    }

    // The same for a block in which every fin is 1.
    void passOver (const float* riddenBefore, size_t count)
    {
        next = std::fill_n (next, count, 1.0f);
        peakAfter = std::max (peakAfter, combineFourWays (count, 0.0f, [riddenBefore] (size_t x) { return riddenBefore[x]; },
                                                          [] (float a, float b) { return std::max (a, b); }));
        finBefore = finLast = 1.0f;
    }

    // The last step, whose following step's fin counts as 1, and the statistics.
    void last (float ridden, LimiterCurve& curve) const
    {
        const float g = std::min (finBefore, finLast);
        *next = g;
        curve.peakAfter = std::max (peakAfter, ridden * g);
        curve.deepest = std::min (deepest, g);
        curve.limitedSteps = limited + (g < limitedBelow ? 1 : 0);
    }

private:
    const float limitedBelow = std::pow (10.0f, -0.025f); // 0.5 dB of reduction
    float* next;                                          // where the next gain goes
    std::vector<float> fins;
    float finBefore = 1.0f, finLast = 1.0f;               // fin of the two steps before; 1 before the first
    float peakAfter = 0.0f, deepest = 1.0f;
    int64_t limited = 0;
};
} // namespace

LimiterCurve buildLimiterCurve (const std::vector<float>& rideGain, int32_t hop,
                                const std::vector<float>& peak32, double sampleRate,
                                float ceilingDb, const std::atomic<bool>* stop, std::vector<float> storage)
{
    LimiterCurve curve;
    const auto nSteps = static_cast<int64_t> (peak32.size());
    if (nSteps == 0 || rideGain.empty())
        return curve;
    // Storage that held a curve of this length is written over as it stands: clearing
    // it first would be one more pass over 57 MiB (three hours at 44.1 kHz).
    if (storage.capacity() >= peak32.size())
        curve.gain = std::move (storage);
    else
        reserveOnHugePages (curve.gain, peak32.size());
    curve.gain.resize (peak32.size());

    const LimiterShape shape = limiterShape (sampleRate, ceilingDb);
    const int64_t span = 2 * static_cast<int64_t> (shape.lookAhead); // the look-ahead minimum spans span + 1 steps
    RawGain rawGain (rideGain, hop, peak32, shape);
    TrailingAverage::Running average1 (shape.lookAhead), average2 (shape.lookAhead);

    // The raw and ridden buffers hold steps base .. base + slots - 1 in their slots 0 ..
    // slots - 1. The block of steps s .. e - 1 reads steps s - 1 .. e - 1 + span; when
    // those are not all known or not all in the buffers, the known ones from s - 1 on
    // move to the front (base = s - 1) and the raw gains of the next run of steps fill
    // the rest, so that the chains of raw gains are long. Raw gains past the last step
    // read as 1, which leaves every minimum as it is.
    const auto slots = static_cast<size_t> (runSteps + span + 1);
    std::vector<float> raw (slots), ridden (slots), smoothed (static_cast<size_t> (blockSteps)),
        scratch (static_cast<size_t> (blockSteps + span + 1));
    FinalGain finish (curve.gain.data());
    int64_t base = -1;         // the step in slot 0
    int64_t computedEnd = 0;   // raw gains of steps 0 .. computedEnd - 1 are known
    int64_t scannedEnd = 0;    // steps before it are looked at for lastBelowOne
    int64_t lastBelowOne = -1; // the last of those steps whose raw gain is below 1

    // What reaches the gains of a block's steps s .. e - 1 from the raw gains: steps
    // s - 2 - 2 L32 (the 3-point minimum and the two averages) to e - 1 + span (the
    // look-ahead). When all of those are exactly 1, so is every stage (an average of
    // ones is one), and the block is passed over. Breakdowns and quieter tracks give
    // such blocks even in a set limited on every beat: passing over them saves 15 to 45
    // ms of a three-hour plan at 44.1 kHz (idle limiter most, 15 % of steps limited
    // least) and 60 to 190 ms at 192 kHz.
    const int64_t reachBack = 2 + 2 * static_cast<int64_t> (shape.lookAhead);

    for (int64_t s = 0; s < nSteps; s += blockSteps)
    {
        if (stop != nullptr && stop->load (std::memory_order_relaxed))
            return curve;

        const int64_t e = std::min (s + blockSteps, nSteps);
        const int64_t wanted = std::min (e + span, nSteps);
        if (computedEnd < wanted || e + span - base > static_cast<int64_t> (slots))
        {
            const auto keepFrom = static_cast<std::ptrdiff_t> (s - 1 - base);
            const auto keepTo = static_cast<std::ptrdiff_t> (computedEnd - base);
            std::copy (raw.begin() + keepFrom, raw.begin() + keepTo, raw.begin());
            std::copy (ridden.begin() + keepFrom, ridden.begin() + keepTo, ridden.begin());
            base = s - 1;
            const int64_t runEnd = std::min (base + static_cast<int64_t> (slots), nSteps);
            rawGain.compute (computedEnd, runEnd, ridden.data() + (computedEnd - base), raw.data() + (computedEnd - base));
            computedEnd = runEnd;
        }
        for (int64_t k = wanted - 1; k >= scannedEnd; --k)
            if (raw[static_cast<size_t> (k - base)] != 1.0f)
            {
                lastBelowOne = k;
                break;
            }
        scannedEnd = wanted;
        std::fill (raw.begin() + (wanted - base), raw.begin() + (e + span - base), 1.0f);

        const auto count = static_cast<size_t> (e - s);
        const float* rawOfStep = raw.data() + (s - base);           // rawOfStep[i - s] is step i
        const float* riddenBefore = ridden.data() + (s - 1 - base); // riddenBefore[i - s] is step i - 1
        if (lastBelowOne < s - reachBack)
        {
            average1.passOverOnes (static_cast<int64_t> (count));
            average2.passOverOnes (static_cast<int64_t> (count));
            finish.passOver (riddenBefore, count);
            continue;
        }

        // The stages over the block: the look-ahead minimum over steps i .. i + span, two
        // trailing averages of it, fin (their result but never above the raw gain), and
        // the gain of step i - 1, the smallest fin of steps i - 2, i - 1 and i.
        windowMinimum (rawOfStep, count, static_cast<size_t> (span), smoothed.data(), scratch.data());
        average1.process (smoothed.data(), smoothed.data(), count);
        average2.process (smoothed.data(), smoothed.data(), count);

        finish.block (smoothed.data(), rawOfStep, riddenBefore, count, s == 0);
    }

    finish.last (ridden[static_cast<size_t> (nSteps - 1 - base)], curve);
    curve.peakBefore = rawGain.peakBefore();
    return curve;
}
} // namespace evenset
