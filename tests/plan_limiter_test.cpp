// The limiter curve against a plain reference: the same arithmetic, step after step over
// whole series, with no blocks, no passing over and no parallel chains. Every gain and
// every statistic has to be the same to the bit, on ordinary sets and on inputs chosen to
// break the shortcuts: gains near 0, peaks far over the ceiling, silence, NaN and
// infinite peaks, 192 kHz, lengths at and around every block boundary, and a set long
// enough for the trailing averages' sums to pass 2^24.

#include "engine/Plan.h"
#include "engine/PlanLimiter.h"
#include "engine/TrailingAverage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

using evenset::LimiterCurve;

namespace
{
// The trailing average as one series: prefix sums in double, m * v[0] standing in for
// the sums before the start, each average the difference of two sums over n + 1.
std::vector<float> plainTrailingAverage (const std::vector<float>& v, int32_t n)
{
    const size_t count = v.size();
    std::vector<double> prefix (count + static_cast<size_t> (n) + 1); // prefix[m + n] is P[m]
    for (int32_t m = -n; m < 0; ++m)
        prefix[static_cast<size_t> (m + n)] = static_cast<double> (m) * v[0];
    double total = 0.0;
    prefix[static_cast<size_t> (n)] = total;
    std::vector<float> out (count);
    for (size_t i = 0; i < count; ++i)
    {
        total += v[i];
        prefix[i + 1 + static_cast<size_t> (n)] = total;
        out[i] = static_cast<float> ((total - prefix[i]) / (static_cast<double> (n) + 1.0));
    }
    return out;
}

LimiterCurve plainLimiter (const std::vector<float>& ride, int32_t hop, const std::vector<float>& peak32,
                           double sampleRate, float ceilingDb)
{
    LimiterCurve curve;
    const size_t n = peak32.size();
    if (n == 0 || ride.empty())
        return curve;
    const float ceiling = ceilingDb - 0.05f;
    const float ceilLin = ceiling > -100.0f ? std::pow (10.0f, ceiling * 0.05f) : 0.0f;
    const double stepSeconds = 32.0 / sampleRate;
    const auto release = static_cast<float> (std::exp (-stepSeconds / 0.08));
    const auto l32 = static_cast<int32_t> (std::max (std::lround (0.003 / stepSeconds), 1L));

    // The ridden peak: the peak times the larger ride gain at the step's two ends.
    std::vector<float> ridden (n), raw (n);
    float atStart = evenset::interpolateHops (ride, 0.0), gain = 1.0f;
    for (size_t k = 0; k < n; ++k)
    {
        const float atEnd = evenset::interpolateHops (ride, static_cast<double> (32 * k + 32) / hop);
        ridden[k] = std::max (atStart, atEnd) * peak32[k];
        curve.peakBefore = std::max (curve.peakBefore, peak32[k]);
        atStart = atEnd;

        if (gain != 1.0f)
        {
            const float recovered = 1.0f - (1.0f - gain) * release;
            gain = recovered == gain ? 1.0f : recovered;
        }
        if (ridden[k] > ceilLin)
            gain = std::min (gain, ceilLin / ridden[k]);
        raw[k] = gain;
    }

    // The smallest raw gain over the step and the 2 L32 after it; 1 past the end.
    std::vector<float> ahead (n);
    for (size_t k = 0; k < n; ++k)
    {
        float m = raw[k];
        for (size_t j = k + 1; j <= k + 2 * static_cast<size_t> (l32); ++j)
            m = std::min (m, j < n ? raw[j] : 1.0f);
        ahead[k] = m;
    }

    const auto smoothed = plainTrailingAverage (plainTrailingAverage (ahead, l32), l32);
    std::vector<float> fin (n);
    for (size_t k = 0; k < n; ++k)
        fin[k] = std::min (smoothed[k], raw[k]);

    const float limitedBelow = std::pow (10.0f, -0.025f);
    curve.gain.resize (n);
    for (size_t k = 0; k < n; ++k)
    {
        const float before = k > 0 ? fin[k - 1] : 1.0f;
        const float g = k + 1 < n ? std::min (std::min (before, fin[k]), fin[k + 1]) : std::min (before, fin[k]);
        curve.gain[k] = g;
        curve.peakAfter = std::max (curve.peakAfter, ridden[k] * g);
        curve.deepest = std::min (curve.deepest, g);
        curve.limitedSteps += g < limitedBelow ? 1 : 0;
    }
    return curve;
}

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

void expectSameCurve (const LimiterCurve& got, const LimiterCurve& expected)
{
    ASSERT_EQ (got.gain.size(), expected.gain.size());
    for (size_t k = 0; k < got.gain.size(); ++k)
        ASSERT_TRUE (sameBits (got.gain[k], expected.gain[k])) << "step " << k << ": " << got.gain[k] << " against " << expected.gain[k];
    EXPECT_TRUE (sameBits (got.peakBefore, expected.peakBefore)) << got.peakBefore << " against " << expected.peakBefore;
    EXPECT_TRUE (sameBits (got.peakAfter, expected.peakAfter)) << got.peakAfter << " against " << expected.peakAfter;
    EXPECT_TRUE (sameBits (got.deepest, expected.deepest)) << got.deepest << " against " << expected.deepest;
    EXPECT_EQ (got.limitedSteps, expected.limitedSteps);
}

// Peak series of one kind; top is the kick's peak (linear) where a kind has kicks.
enum class Peaks
{
    beats,       // a kick every beat over the ceiling, the steps between well under it
    farOver,     // every step 10 to 10000 times over the ceiling: gains down to 1e-4
    nearCeiling, // every step within a hair of the ceiling, on either side
    silent,      // all 0
    mixed,       // stretches of each kind above (silence with -0 among it), of ones, and of NaN and infinite peaks
};

std::vector<float> makePeaks (Peaks kind, size_t n, double sampleRate, uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const double beatSteps = 60.0 / 126.0 * sampleRate / 32.0, kickSteps = 0.004 * sampleRate / 32.0;
    auto beat = [&] (size_t k) { return std::fmod (static_cast<double> (k), beatSteps) < kickSteps ? 1.6f : 0.4f * unit (random); };
    std::vector<float> p (n);
    for (size_t k = 0; k < n; ++k)
    {
        switch (kind)
        {
            case Peaks::beats: p[k] = beat (k); break;
            case Peaks::farOver: p[k] = std::pow (10.0f, 1.0f + 3.0f * unit (random)); break;
            case Peaks::nearCeiling: p[k] = 0.97f * (1.0f + 1e-6f * (unit (random) - 0.5f)); break;
            case Peaks::silent: p[k] = 0.0f; break;
            case Peaks::mixed:
            {
                const size_t stretch = (k / 2999) % 6;
                const float pick[] = { beat (k), 50.0f * unit (random), 0.0f, 1.0f, beat (k), beat (k) };
                p[k] = pick[stretch];
                if (stretch == 2 && k % 2 == 0)
                    p[k] = -0.0f;
                if (stretch == 4 && k % 1000 == 17)
                    p[k] = std::numeric_limits<float>::quiet_NaN();
                if (stretch == 5 && k % 1500 == 3)
                    p[k] = std::numeric_limits<float>::infinity();
                break;
            }
        }
    }
    return p;
}

// A ride of one value per hop between -rangeDb and +rangeDb, held for a while and then moved.
std::vector<float> makeRide (size_t steps, int32_t hop, uint32_t seed, float rangeDb = 12.0f)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> db (-rangeDb, rangeDb);
    std::vector<float> ride (steps * 32 / static_cast<size_t> (hop) + 1);
    float level = 0.0f;
    for (size_t h = 0; h < ride.size(); ++h)
    {
        if (h % 40 == 0)
            level = db (random);
        ride[h] = std::pow (10.0f, level / 20.0f);
    }
    return ride;
}

int32_t hopOf (double sampleRate) { return static_cast<int32_t> (std::lround (sampleRate * 0.1)) * 5; }

int32_t lookAheadSteps (double sampleRate)
{
    return static_cast<int32_t> (std::max (std::lround (0.003 / (32.0 / sampleRate)), 1L));
}
} // namespace

// Lengths at the edges of the limiter's blocks of 4096 steps and of the runs of blocks
// whose raw gains it works out together, with every kind of peaks, at rates whose
// look-ahead spans from 1 step to 18.
TEST (PlanLimiter, MatchesThePlainLimiterAtEveryBlockBoundary)
{
    const Peaks kinds[] = { Peaks::beats, Peaks::farOver, Peaks::nearCeiling, Peaks::silent, Peaks::mixed };
    uint32_t seed = 1;
    for (const double rate : { 44100.0, 8000.0, 192000.0 })
    {
        const auto span = static_cast<size_t> (2 * lookAheadSteps (rate));
        std::vector<size_t> lengths { 1, 2, 3, span, span + 1, span + 2, 4096 - span - 1, 4096 - 1, 4096, 4096 + 1,
                                      4096 + span, 4096 + span + 1, 2 * 4096 - 1, 2 * 4096 + 3 };
        for (const size_t chunk : { size_t { 4 * 4096 }, size_t { 8 * 4096 }, size_t { 16 * 4096 } })
            for (const size_t offset : { chunk - span - 2, chunk - 1, chunk, chunk + 1, chunk + span, chunk + span + 1 })
                lengths.push_back (offset);
        for (const size_t n : lengths)
            for (const Peaks kind : kinds)
            {
                if (n > 8192 && kind != Peaks::beats && kind != Peaks::mixed)
                    continue;
                SCOPED_TRACE (testing::Message() << "rate " << rate << ", " << n << " steps, peaks of kind " << static_cast<int> (kind));
                const auto peaks = makePeaks (kind, n, rate, seed);
                const auto ride = makeRide (n, hopOf (rate), seed++);
                expectSameCurve (evenset::buildLimiterCurve (ride, hopOf (rate), peaks, rate, -0.1f),
                                 plainLimiter (ride, hopOf (rate), peaks, rate, -0.1f));
            }
    }
}

// Rides and ceilings at their extremes: a silent ride (gain 0), a ride of 1e-30 and one
// of 1e6, one entry only, a ceiling of -3 dB and one so low that it reads as 0.
TEST (PlanLimiter, MatchesThePlainLimiterAtExtremeRidesAndCeilings)
{
    const size_t n = 3 * 4096 + 77;
    const auto peaks = makePeaks (Peaks::mixed, n, 44100.0, 5);
    const int32_t hop = hopOf (44100.0);
    struct Case
    {
        const char* name;
        std::vector<float> ride;
        float ceilingDb;
    };
    std::vector<float> withSilence = makeRide (n, hop, 9);
    for (size_t h = 3; h < withSilence.size(); h += 7)
        withSilence[h] = 0.0f;
    const Case cases[] = {
        { "silent ride", std::vector<float> (n * 32 / static_cast<size_t> (hop) + 1, 0.0f), -0.1f },
        { "ride with silent hops", withSilence, -0.1f },
        { "tiny ride", std::vector<float> (n * 32 / static_cast<size_t> (hop) + 1, 1e-30f), -0.1f },
        { "huge ride", std::vector<float> (n * 32 / static_cast<size_t> (hop) + 1, 1e6f), -0.1f },
        { "one ride entry", { 1.5f }, -0.1f },
        { "ceiling -3 dB", makeRide (n, hop, 10), -3.0f },
        { "ceiling at nothing", makeRide (n, hop, 11), -200.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectSameCurve (evenset::buildLimiterCurve (c.ride, hop, peaks, 44100.0, c.ceilingDb),
                         plainLimiter (c.ride, hop, peaks, 44100.0, c.ceilingDb));
    }
}

// A set of almost four hours at 44.1 kHz limited on every beat: the trailing averages'
// sums climb past 2^24 while the limiter works.
TEST (PlanLimiter, MatchesThePlainLimiterWhereTheAveragesSumsPassTwoToThe24)
{
    const double rate = 44100.0;
    const size_t n = 19'000'000;
    const auto peaks = makePeaks (Peaks::beats, n, rate, 21);
    const auto ride = makeRide (n, hopOf (rate), 21, 3.0f);
    const auto expected = plainLimiter (ride, hopOf (rate), peaks, rate, -0.1f);
    double sum = 0.0;
    for (float g : expected.gain)
        sum += g;
    ASSERT_GT (sum, 0x1p24);
    expectSameCurve (evenset::buildLimiterCurve (ride, hopOf (rate), peaks, rate, -0.1f), expected);
}

// The running average over blocks against the plain one over the whole series, where a
// block's prefix sums may or may not all be exact: values at 2^-5 and just below it, 0
// and -0, NaN, infinity and negative values, sums with bits finer than 2^-28 from small
// values, and sums that cross 2^23, 2^24 and 2^25 with values that need every bit.
TEST (PlanLimiter, TrailingAverageMatchesThePlainOneWhereverItsSumsAreExactOrNot)
{
    std::mt19937 random (7);
    std::uniform_int_distribution<uint32_t> fine (0, (1u << 23) - 1);
    const auto niceValue = [&] { return 0x1p-5f + static_cast<float> (fine (random)) * 0x1p-28f; }; // every bit used
    struct Stretch
    {
        const char* name;
        size_t count;
        std::function<float (size_t)> value;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), infinity = std::numeric_limits<float>::infinity();
    const std::vector<std::vector<Stretch>> series = {
        { { "nice", 20000, [&] (size_t) { return niceValue(); } },
          { "2^-5 and just below", 9000, [&] (size_t k) { return k % 4000 == 7 ? std::nextafter (0x1p-5f, 0.0f) : 0x1p-5f; } },
          { "nice", 9000, [&] (size_t) { return niceValue(); } },
          { "0 and -0", 9000, [&] (size_t k) { return k % 3 == 0 ? -0.0f : (k % 3 == 1 ? 0.0f : niceValue()); } } },
        { { "tiny", 10, [] (size_t) { return 1e-9f; } }, { "large", 8192, [] (size_t) { return 2047.9f; } },
          { "nice", 30000, [&] (size_t) { return niceValue(); } } },
        { { "large", 4096, [] (size_t) { return 4095.5f; } }, { "small", 9000, [&] (size_t) { return 0.001f * niceValue(); } },
          { "nice", 9000, [&] (size_t) { return niceValue(); } } },
        { { "large", 4096, [] (size_t) { return 2047.8f; } }, { "small", 10, [&] (size_t) { return 0.001f * niceValue(); } },
          { "nice across 2^23", 30000, [&] (size_t) { return niceValue(); } } },
        { { "large", 4096, [] (size_t) { return 4095.95f; } }, { "nice across 2^24", 9000, [&] (size_t) { return niceValue(); } },
          { "large", 4096, [] (size_t) { return 4096.0f; } }, { "nice past 2^25", 9000, [&] (size_t) { return niceValue(); } } },
        { { "nice", 9000, [&] (size_t) { return niceValue(); } },
          { "negative", 5000, [&] (size_t k) { return k % 97 == 0 ? -0.5f : niceValue(); } },
          { "nice", 9000, [&] (size_t) { return niceValue(); } } },
        { { "nice", 9000, [&] (size_t) { return niceValue(); } },
          { "infinite", 9000, [&] (size_t k) { return k == 4500 ? infinity : niceValue(); } },
          { "NaN", 9000, [&] (size_t k) { return k == 10 ? nan : niceValue(); } } },
    };
    for (size_t s = 0; s < series.size(); ++s)
    {
        std::vector<float> v;
        std::string names;
        for (const auto& stretch : series[s])
        {
            for (size_t k = 0; k < stretch.count; ++k)
                v.push_back (stretch.value (k));
            names += std::string (stretch.name) + ", ";
        }
        for (const int32_t n : { 4, 18 })
        {
            const auto expected = plainTrailingAverage (v, n);
            // Blocks of the limiter's length, and lengths around the shortest block that
            // takes the exact sums.
            for (const size_t block : { size_t { 4096 }, 2 * static_cast<size_t> (n) + 2, 2 * static_cast<size_t> (n) + 3, size_t { 1001 } })
            {
                SCOPED_TRACE (testing::Message() << names << "n " << n << ", blocks of " << block);
                evenset::TrailingAverage::Running running (n);
                std::vector<float> got (v.size());
                for (size_t from = 0; from < v.size(); from += block)
                    running.process (v.data() + from, got.data() + from, std::min (block, v.size() - from));
                for (size_t k = 0; k < v.size(); ++k)
                    ASSERT_TRUE (sameBits (got[k], expected[k])) << "value " << k << ": " << got[k] << " against " << expected[k];
            }
        }
    }
}
