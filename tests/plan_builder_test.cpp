#include "engine/LoudnessMeasures.h"
#include "engine/Plan.h"
#include "engine/PlanMemory.h"
#include "engine/TrackLevelWindow.h"
#include "engine/TrailingAverage.h"
#include "support/SyntheticAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

using evenset::Analysis;
using evenset::Plan;
using evenset::PlanSettings;
using evenset::fixtures::makeAnalysis;
using evenset::fixtures::Stretch;
using evenset::fixtures::SyntheticOptions;

namespace
{
constexpr float quiet = -300.0f; // digital silence in a stretch

SyntheticOptions steadyPeaks()
{
    SyntheticOptions o;
    o.lowestPeakShare = 1.0f;
    return o;
}

PlanSettings manual (float target, float amount = 1.0f, float range = 12.0f)
{
    PlanSettings s;
    s.autoTarget = false;
    s.targetLufs = target;
    s.amount = amount;
    s.rangeDb = range;
    return s;
}

bool allNaN (const std::vector<float>& v)
{
    return std::all_of (v.begin(), v.end(), [] (float x) { return std::isnan (x); });
}

void expectAll (const std::vector<float>& v, float expected, float tolerance, const char* what)
{
    for (size_t i = 0; i < v.size(); ++i)
        ASSERT_NEAR (v[i], expected, tolerance) << what << "[" << i << "]";
}

int lookAheadSteps (double sampleRate)
{
    return static_cast<int> (std::max (std::lround (0.003 / (32.0 / sampleRate)), 1L));
}
} // namespace

TEST (PlanBuilder, RideWindowAndSmoothingByStyle)
{
    struct Case
    {
        int ride;
        float window, smoothing;
    };
    const Case cases[] = { { 0, 150.0f, 6.0f }, { 1, 120.0f, 4.0f }, { 2, 80.0f, 2.5f },
                           { 5, 120.0f, 4.0f }, { -1, 120.0f, 4.0f } };
    for (const auto& c : cases)
    {
        const auto [window, smoothing] = evenset::rideWindowAndSmoothing (c.ride);
        EXPECT_EQ (window, c.window) << "style " << c.ride;
        EXPECT_EQ (smoothing, c.smoothing) << "style " << c.ride;
    }
}

TEST (PlanBuilder, TrailingAverageIsTheMeanOfTheLastValuesWithTheFirstStandingInBefore)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<float> value (0.0f, 1.0f);
    std::vector<float> v (60);
    for (auto& x : v)
        x = value (random);

    for (int32_t n : { 0, 1, 4, 9 })
    {
        const evenset::TrailingAverage average { v.size(), n };
        const auto out = average.apply (v);
        ASSERT_EQ (out.size(), v.size());
        EXPECT_EQ (out[0], v[0]);
        for (size_t i = 0; i < v.size(); ++i)
        {
            double sum = 0.0;
            for (int64_t j = static_cast<int64_t> (i) - n; j <= static_cast<int64_t> (i); ++j)
                sum += v[static_cast<size_t> (std::max<int64_t> (j, 0))];
            EXPECT_NEAR (out[i], sum / (n + 1), 1e-6) << "n " << n << " i " << i;
        }
    }

    // A constant series stays exactly constant: gains of 1 stay 1.
    const std::vector<float> ones (1000, 1.0f);
    for (float x : evenset::TrailingAverage { ones.size(), 4 }.apply (ones))
        ASSERT_EQ (x, 1.0f);
}

TEST (PlanBuilder, TrailingAveragePassesOverOnesAsIfSteppingThroughThem)
{
    // Sums of 0.3 and then ones, passed over from just below, across and well above a
    // power of two, in stretches longer and shorter than the window: the averages after
    // the stretch are exactly those of stepping through it.
    struct Case
    {
        int lead;    // values of 0.3 first
        int ones;    // ones stepped through before the pass
        int64_t pass;
    };
    const Case cases[] = { { 10, 10, 100 }, { 3000, 10, 500 }, { 3000, 10, 2000 }, { 3400, 10, 3 }, { 5, 5, 40 },
                           { 3500, 10, 900 }, { 100, 10, 20 } };
    for (const auto& c : cases)
    {
        evenset::TrailingAverage::Running stepped (4), passed (4);
        auto both = [&] (const std::vector<float>& in) {
            std::vector<float> a (in.size()), b (in.size());
            stepped.process (in.data(), a.data(), in.size());
            passed.process (in.data(), b.data(), in.size());
            EXPECT_EQ (a, b);
        };
        both (std::vector<float> (static_cast<size_t> (c.lead), 0.3f));
        both (std::vector<float> (static_cast<size_t> (c.ones), 1.0f));
        const std::vector<float> ones (static_cast<size_t> (c.pass), 1.0f);
        std::vector<float> averages (ones.size());
        stepped.process (ones.data(), averages.data(), ones.size());
        for (float average : averages)
            ASSERT_EQ (average, 1.0f);
        passed.passOverOnes (c.pass);

        std::mt19937 random (static_cast<uint32_t> (c.lead));
        std::uniform_real_distribution<float> value (0.0f, 1.0f);
        std::vector<float> after (50);
        for (size_t i = 0; i < after.size(); ++i)
            after[i] = i < 3 ? 1.0f : value (random);
        SCOPED_TRACE (testing::Message() << c.lead << " " << c.pass);
        both (after);
    }
}

namespace
{
// The window's level written out plainly: clip to the loud span, refuse a window shorter
// than half the window or half the span, collect the loud hops, refuse fewer than
// minValid of them, else their P90.
float plainLevel (const std::vector<float>& loudness, int first, int last, int windowHops, int minValid, int start, int end)
{
    start = std::max (start, first);
    end = std::min (end, last);
    if (end - start < std::min (last - first, windowHops) / 2)
        return std::numeric_limits<float>::quiet_NaN();
    std::vector<float> values;
    for (int h = start; h <= end; ++h)
        if (loudness[static_cast<size_t> (h)] > -50.0f)
            values.push_back (loudness[static_cast<size_t> (h)]);
    if (static_cast<int> (values.size()) < minValid)
        return std::numeric_limits<float>::quiet_NaN();
    return evenset::percentile (values, 0.9f);
}
} // namespace

TEST (PlanBuilder, TrackLevelWindowClipsCountsAndTakesP90)
{
    // Hops 0..99: quiet below 10 and from 90; loud 10..89 with values -30 + (h mod 10),
    // except that hop 50 sits exactly at -50 LUFS (quiet).
    std::vector<float> loudness (100, -70.0f);
    for (int h = 10; h < 90; ++h)
        loudness[static_cast<size_t> (h)] = -30.0f + static_cast<float> (h % 10);
    loudness[50] = -50.0f;
    const int first = 10, last = 89, minValid = 12;

    // The window start .. start + windowHops; minSpan = min(79, windowHops) / 2.
    auto levelOf = [&] (const std::vector<float>& values, int start, int end) {
        return evenset::TrackLevelWindow (values, first, last, end - start, minValid).levelOfWindowAt (start);
    };
    struct Case
    {
        int start, end;
        bool hasLevel;
        int clippedStart, clippedEnd;
    };
    const Case cases[] = {
        { 20, 60, true, 20, 60 },     // whole window inside the loud span
        { -20, 20, false, 10, 20 },   // clipped to 10 .. 20: shorter than minSpan 20
        { -10, 30, true, 10, 30 },    // clipped to 10 .. 30: exactly minSpan long
        { 70, 110, false, 70, 89 },   // clipped to 70 .. 89: 19 < 20
        { 69, 109, true, 69, 89 },    // clipped to 69 .. 89: 20 hops apart
        { 40, 60, true, 40, 60 },     // hop 50 (exactly -50) is left out
    };
    for (const auto& c : cases)
    {
        const float level = levelOf (loudness, c.start, c.end);
        if (! c.hasLevel)
            EXPECT_TRUE (std::isnan (level)) << c.start << ".." << c.end;
        else
            EXPECT_EQ (level, plainLevel (loudness, c.clippedStart, c.clippedEnd, 1000, 0, c.clippedStart, c.clippedEnd))
                << c.start << ".." << c.end;
    }

    // Too few loud hops: only 11 of 21 in 40 .. 60 when every other one is quiet.
    std::vector<float> sparse = loudness;
    for (int h = 41; h < 60; h += 2)
        sparse[static_cast<size_t> (h)] = -60.0f;
    EXPECT_TRUE (std::isnan (levelOf (sparse, 40, 60)));
    EXPECT_FALSE (std::isnan (levelOf (sparse, 30, 60)));

    // Sliding along window starts gives what measuring each window on its own gives, on
    // random levels with quiet hops and repeated values, through both clipped ends.
    std::mt19937 random (5);
    std::uniform_int_distribution<int> tenths (-620, -100);
    std::vector<float> noisy (400);
    for (auto& v : noisy)
        v = static_cast<float> (tenths (random)) / 10.0f;
    for (int windowLength : { 40, 160, 300 })
    {
        evenset::TrackLevelWindow sliding (noisy, 15, 380, windowLength, 24);
        for (int start = -windowLength; start < 420; ++start)
        {
            const float slid = sliding.levelOfWindowAt (start);
            const float measured = plainLevel (noisy, 15, 380, windowLength, 24, start, start + windowLength);
            ASSERT_TRUE ((std::isnan (slid) && std::isnan (measured)) || slid == measured) << windowLength << " " << start;
        }
    }
}

TEST (PlanBuilder, HeaderAndCurveLengths)
{
    for (double rate : { 44100.0, 48000.0, 22050.0, 96000.0 })
    {
        SyntheticOptions o;
        o.sampleRate = rate;
        const Analysis a = makeAnalysis ({ { 61.3, -14.0f } }, o);
        const auto plan = evenset::buildPlan (a, {});
        const int64_t hop = 5 * a.blockSize;
        const auto nHops = static_cast<size_t> (a.length / hop + 1);
        EXPECT_EQ (plan->sampleRate, rate);
        EXPECT_EQ (plan->length, a.length);
        EXPECT_EQ (plan->hop, hop);
        EXPECT_EQ (plan->hopLoudness.size(), nHops);
        EXPECT_EQ (plan->trackLevel.size(), nHops);
        EXPECT_EQ (plan->rideDb.size(), nHops);
        EXPECT_EQ (plan->rideGain.size(), nHops);
        EXPECT_EQ (plan->limiterGain.size(), a.peak32.size());
        for (size_t h = 0; h < nHops; ++h)
            ASSERT_EQ (plan->hopLoudness[h], a.hopLoudness (static_cast<int> (h)));
    }
}

// Parts without any window that can give a track level: every hop quiet, or music too
// short to hold 12 s of loud hops. They get no ride and no automatic target, but fades,
// limiter and loudness still apply where there is music.
TEST (PlanBuilder, PartsWithoutTrackLevel)
{
    struct Case
    {
        const char* name;
        std::vector<Stretch> stretches;
        bool silent; // digital silence: no peaks, no fades
    };
    const Case cases[] = {
        { "digital silence", { { 120.0, quiet } }, true },
        { "quiet noise", { { 120.0, -60.0f, -40.0f } }, false },
        { "exactly -50 LUFS", { { 120.0, -50.0f, -30.0f } }, false },
        { "10 s of music", { { 10.0, -8.0f, 2.0f } }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const Analysis a = makeAnalysis (c.stretches, steadyPeaks());
        if (std::string (c.name) == "exactly -50 LUFS")
        {
            ASSERT_EQ (a.hopLoudness (100), -50.0f);
        }

        PlanSettings s;
        s.fadeInSeconds = 2.0f;
        s.fadeOutSeconds = 2.0f;
        const auto plan = evenset::buildPlan (a, s);
        EXPECT_TRUE (allNaN (plan->trackLevel));
        expectAll (plan->rideDb, 0.0f, 0.0f, "rideDb");
        expectAll (plan->rideGain, 1.0f, 0.0f, "rideGain");
        EXPECT_EQ (plan->autoTargetLufs, -120.0f);
        EXPECT_EQ (plan->targetLufs, -120.0f);
        EXPECT_EQ (plan->spreadBefore, 0.0f);
        EXPECT_EQ (plan->spreadAfter, 0.0f);
        EXPECT_EQ (plan->maxBoostDb, 0.0f);
        EXPECT_EQ (plan->maxCutDb, 0.0f);

        // The manual target is kept as set.
        PlanSettings m = s;
        m.autoTarget = false;
        m.targetLufs = -16.0f;
        EXPECT_EQ (evenset::buildPlan (a, m)->targetLufs, -16.0f);

        const bool music = c.stretches[0].lufs > -50.0f;
        EXPECT_EQ (plan->fadeInEnd > 0.0, music);
        EXPECT_EQ (plan->fadeOutEnd > 0.0, music);
        if (c.silent)
        {
            EXPECT_EQ (plan->truePeakBefore, -120.0f);
            EXPECT_EQ (plan->truePeakAfter, -120.0f);
            EXPECT_EQ (plan->loudnessBefore, -120.0f);
            EXPECT_EQ (plan->loudnessAfter, -120.0f);
        }
        if (music)
        {
            // The 10 s part: its peaks at +2 dBTP are still limited, its loudness measured.
            EXPECT_NEAR (plan->loudnessBefore, -8.0f, 0.01f);
            EXPECT_LT (plan->loudnessAfter, plan->loudnessBefore);
            EXPECT_NEAR (plan->truePeakBefore, 2.0f, 1e-4f);
            EXPECT_LE (plan->truePeakAfter, s.ceilingDb - 0.05f + 1e-4f);
            EXPECT_GT (plan->limiterMaxDb, 2.0f);
        }
    }
}

TEST (PlanBuilder, AHopAtExactlyMinus50IsQuiet)
{
    // 200 s at -50.0 between two minutes of music: those hops are a gap, filled by a line
    // between the tracks (both at -20). At -49.9 the passage is music with its own level.
    const int mid = 440; // 220 s
    const Analysis a = makeAnalysis ({ { 120.0, -20.0f }, { 200.0, -50.0f }, { 120.0, -20.0f } }, steadyPeaks());
    ASSERT_EQ (a.hopLoudness (mid), -50.0f);
    const Analysis louder = makeAnalysis ({ { 120.0, -20.0f }, { 200.0, -49.9f }, { 120.0, -20.0f } }, steadyPeaks());
    ASSERT_GT (louder.hopLoudness (mid), -50.0f);

    EXPECT_NEAR (evenset::buildPlan (a, {})->trackLevel[mid], -20.0f, 0.01f);
    EXPECT_NEAR (evenset::buildPlan (louder, {})->trackLevel[mid], -49.9f, 0.01f);
}

TEST (PlanBuilder, FadesAreCappedAtHalfTheLoudSpan)
{
    // Music from 20 s to 80 s: hop h hears 0.5h - 1.5 .. 0.5h + 1.5 s, so the first loud
    // hop is 38 (19 s) and the last 162 (81 s); half the span is 62 hops, 31 s.
    const Analysis a = makeAnalysis ({ { 20.0, quiet }, { 60.0, -12.0f }, { 20.0, quiet } }, steadyPeaks());
    const double hop = 22050.0, sr = 44100.0;
    const double firstLoud = 38 * hop, lastLoud = 162 * hop;

    struct Case
    {
        float seconds;
        double expected; // fade length in seconds
    };
    const Case cases[] = { { 0.0f, 0.0 }, { 10.0f, 10.0 }, { 31.0f, 31.0 }, { 40.0f, 31.0 }, { 80.0f, 31.0 } };
    for (const auto& c : cases)
    {
        PlanSettings s;
        s.fadeInSeconds = c.seconds;
        s.fadeOutSeconds = c.seconds;
        const auto plan = evenset::buildPlan (a, s);
        if (c.expected == 0.0)
        {
            EXPECT_EQ (plan->fadeInStart, -1.0);
            EXPECT_EQ (plan->fadeInEnd, -1.0);
            EXPECT_EQ (plan->fadeOutStart, -1.0);
            EXPECT_EQ (plan->fadeOutEnd, -1.0);
            continue;
        }
        EXPECT_EQ (plan->fadeInStart, firstLoud) << c.seconds;
        EXPECT_DOUBLE_EQ (plan->fadeInEnd, firstLoud + c.expected * sr) << c.seconds;
        EXPECT_DOUBLE_EQ (plan->fadeOutStart, lastLoud - c.expected * sr) << c.seconds;
        EXPECT_EQ (plan->fadeOutEnd, lastLoud) << c.seconds;

        // Silent before the fade-in starts and after the fade-out ends.
        EXPECT_EQ (plan->gainAt (firstLoud - 1.0), 0.0f);
        EXPECT_EQ (plan->gainAt (lastLoud), 0.0f);
    }
}

TEST (PlanBuilder, EdgeGuardsOnlyWhereThePartIsCutFromTheFile)
{
    struct Case
    {
        double rate;
        int64_t start, tail;
        double guardIn, guardOut;
    };
    const Case cases[] = {
        { 44100.0, 0, 0, 0.0, 0.0 },     { 48000.0, 1000, 0, 480.0, 0.0 },
        { 48000.0, 0, 5, 0.0, 480.0 },   { 48000.0, 10, 10, 480.0, 480.0 },
        { 44100.0, 1, 1, 441.0, 441.0 },
    };
    for (const auto& c : cases)
    {
        SyntheticOptions o;
        o.sampleRate = c.rate;
        o.start = c.start;
        o.tailSamples = c.tail;
        const auto plan = evenset::buildPlan (makeAnalysis ({ { 30.0, -14.0f } }, o), {});
        EXPECT_DOUBLE_EQ (plan->edgeFadeIn, c.guardIn) << c.rate << " " << c.start << " " << c.tail;
        EXPECT_DOUBLE_EQ (plan->edgeFadeOut, c.guardOut) << c.rate << " " << c.start << " " << c.tail;
        EXPECT_EQ (plan->gainAt (0.0) == 0.0f, c.guardIn > 0.0);
        EXPECT_EQ (plan->gainAt (static_cast<double> (plan->length - 1)) == 0.0f, c.guardOut > 0.0);
    }
}

TEST (PlanBuilder, IsolatedPeakIsCaughtAheadAndReleased)
{
    Analysis a = makeAnalysis ({ { 120.0, -30.0f, -20.0f } }, steadyPeaks());
    const size_t peakStep = 80000;
    a.peak32[peakStep] = std::pow (10.0f, 3.0f / 20.0f); // +3 dBTP

    PlanSettings s;
    s.amount = 0.0f;   // no ride: the headroom stays positive with the limit of 6 dB
    s.limitDb = 6.0f;
    s.ceilingDb = -0.1f;
    const auto plan = evenset::buildPlan (a, s);
    expectAll (plan->rideGain, 1.0f, 0.0f, "rideGain");

    const auto& g = plan->limiterGain;
    const float ceilLin = std::pow (10.0f, (s.ceilingDb - 0.05f) * 0.05f);
    const float need = ceilLin / a.peak32[peakStep];
    const size_t before = static_cast<size_t> (2 * lookAheadSteps (44100.0) + 1);

    for (size_t k = 0; k < peakStep - before; ++k)
        ASSERT_EQ (g[k], 1.0f) << k;
    EXPECT_LT (g[peakStep - before], 1.0f);
    for (size_t k = peakStep - before; k < peakStep; ++k)
        EXPECT_GE (g[k], g[k + 1]) << k;
    EXPECT_LE (g[peakStep], need);
    EXPECT_NEAR (g[peakStep], need, 1e-6f);

    // Recovery: between the 80 ms release curve and that curve a look-ahead later.
    const float release = static_cast<float> (std::exp (-(32.0 / 44100.0) / 0.08));
    auto released = [&] (double m) { return 1.0 - (1.0 - need) * std::pow (release, std::max (m, 0.0)); };
    for (size_t m = 1; m < 2000; ++m)
    {
        ASSERT_GE (g[peakStep + m], g[peakStep + m - 1] - 1e-7f) << m;
        ASSERT_LE (g[peakStep + m], released (static_cast<double> (m)) + 2e-5) << m;
        ASSERT_GE (g[peakStep + m], released (static_cast<double> (m) - static_cast<double> (before)) - 2e-5) << m;
    }
    EXPECT_GT (g[peakStep + 2000], 0.9999f);

    EXPECT_NEAR (plan->truePeakAfter, s.ceilingDb - 0.05f, 1e-4f);
    EXPECT_NEAR (plan->limiterMaxDb, 3.0f - (s.ceilingDb - 0.05f), 1e-4f);
    EXPECT_GT (plan->limiterPercent, 0.0f);
    EXPECT_LT (plan->limiterPercent, 0.2f); // about 210 of 165,375 steps
}

// Recovery in single precision: 1 - (1 - g) x release rounds back to g a few dozen float
// steps below 1, so the gain has to be let go to exactly 1 there, or every later
// sample counts as changed.
TEST (PlanBuilder, LimiterReturnsToExactlyOneAfterItsRelease)
{
    for (double rate : { 22050.0, 44100.0, 48000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        SyntheticOptions o = steadyPeaks();
        o.sampleRate = rate;
        Analysis a = makeAnalysis ({ { 60.0, -30.0f, -20.0f } }, o);
        const auto stepsPerSecond = static_cast<size_t> (rate / 32.0);
        for (const size_t peakStep : { 10 * stepsPerSecond, 10 * stepsPerSecond + 40, 30 * stepsPerSecond })
            a.peak32[peakStep] = std::pow (10.0f, 3.0f / 20.0f); // +3 dBTP, 3.15 dB over the ceiling

        PlanSettings s;
        s.amount = 0.0f;
        s.limitDb = 6.0f;
        const auto plan = evenset::buildPlan (a, s);
        expectAll (plan->rideGain, 1.0f, 0.0f, "rideGain");

        // The release takes about 0.9 s from 3.15 dB to the last float step below 1.
        const auto& g = plan->limiterGain;
        for (const size_t peakStep : { 10 * stepsPerSecond + 40, 30 * stepsPerSecond })
        {
            const size_t settled = peakStep + 3 * stepsPerSecond / 2;
            EXPECT_LT (g[peakStep + stepsPerSecond / 2], 1.0f);
            for (size_t k = settled; k < std::min (settled + 10 * stepsPerSecond, g.size()); ++k)
                ASSERT_EQ (g[k], 1.0f) << "step " << k - peakStep << " after the peak";
        }
        EXPECT_GT (plan->limiterPercent, 0.0f);
    }
}

TEST (PlanBuilder, AmountZeroOnlyCutsWherePeaksLeaveNoHeadroom)
{
    // A steady track at -14 LUFS; ceiling -1, limit 0: peaks at -3 dBTP leave 1.95 dB of
    // headroom, peaks at +0.5 dBTP leave -1.55 dB.
    PlanSettings s;
    s.amount = 0.0f;
    s.ceilingDb = -1.0f;
    s.limitDb = 0.0f;

    const auto roomy = evenset::buildPlan (makeAnalysis ({ { 300.0, -14.0f, -3.0f } }, steadyPeaks()), s);
    expectAll (roomy->rideDb, 0.0f, 0.0f, "rideDb");
    // The automatic target divides the headroom by 0.05: min(P10(-14 + 39), P50 = -14).
    EXPECT_NEAR (roomy->autoTargetLufs, -14.0f, 1e-3f);
    EXPECT_EQ (roomy->limiterPercent, 0.0f);
    EXPECT_EQ (roomy->limiterMaxDb, 0.0f);
    EXPECT_EQ (roomy->loudnessAfter, roomy->loudnessBefore);

    const auto tight = evenset::buildPlan (makeAnalysis ({ { 300.0, -14.0f, 0.5f } }, steadyPeaks()), s);
    expectAll (tight->rideDb, -1.55f, 1e-4f, "rideDb");
    EXPECT_NEAR (tight->autoTargetLufs, -14.0f + (-1.55f / 0.05f), 2e-3f);
    EXPECT_NEAR (tight->maxCutDb, 1.55f, 1e-4f);
    EXPECT_EQ (tight->maxBoostDb, 0.0f);

    // A single loud spot in the roomy track: the cut stays within R hops plus the kernel.
    Analysis spot = makeAnalysis ({ { 300.0, -14.0f, -3.0f } }, steadyPeaks());
    const size_t spotStep = 150 * 44100 / 32; // 150 s = hop 300
    spot.peak32[spotStep] = 1.5f;
    const auto spotPlan = evenset::buildPlan (spot, s);
    const int radius = 24; // NORMAL
    for (size_t h = 0; h < spotPlan->rideDb.size(); ++h)
    {
        const auto distance = std::abs (static_cast<int> (h) - 300);
        if (distance > 2 * radius + 1)
            ASSERT_EQ (spotPlan->rideDb[h], 0.0f) << h;
        else
            ASSERT_LE (spotPlan->rideDb[h], 0.0f) << h;
    }
    EXPECT_LT (spotPlan->rideDb[300], -3.0f);
}

TEST (PlanBuilder, RideIsHeldByRangeAndHeadroom)
{
    struct Case
    {
        const char* name;
        float lufs, peakDb;
        PlanSettings settings;
        float expectedRide;
    };
    PlanSettings limitOne = manual (-14.0f);
    limitOne.ceilingDb = -0.1f;
    limitOne.limitDb = 1.0f;
    PlanSettings limitZero = limitOne;
    limitZero.limitDb = 0.0f;
    PlanSettings half = manual (-14.0f, 0.5f);
    const Case cases[] = {
        { "boost within range", -20.0f, -30.0f, manual (-14.0f), 6.0f },
        { "boost held by range", -20.0f, -30.0f, manual (-6.0f, 1.0f, 6.0f), 6.0f },
        { "cut held by range", -4.0f, -30.0f, manual (-14.0f, 1.0f, 6.0f), -6.0f },
        { "half the amount", -20.0f, -30.0f, half, 3.0f },
        { "boost held by headroom", -20.0f, -3.0f, limitZero, 2.85f },
        { "headroom plus limit", -20.0f, -3.0f, limitOne, 3.85f },
    };
    for (const auto& c : cases)
    {
        const auto plan = evenset::buildPlan (makeAnalysis ({ { 400.0, c.lufs, c.peakDb } }, steadyPeaks()), c.settings);
        expectAll (plan->rideDb, c.expectedRide, 1e-3f, c.name);
        EXPECT_NEAR (plan->rideGain[10], std::pow (10.0f, c.expectedRide / 20.0f), 1e-4f) << c.name;
        EXPECT_LE (plan->truePeakAfter, c.settings.ceilingDb - 0.05f + 1e-4f) << c.name;
        EXPECT_NEAR (plan->loudnessAfter, c.lufs + c.expectedRide - plan->limiterMaxDb * (c.name == std::string ("headroom plus limit")), 0.05f)
            << c.name;
    }
}

TEST (PlanBuilder, TrackLevelFillsGapsWithStraightLines)
{
    // 30 s of silence, two tracks around a 40 s silent gap, 30 s of silence.
    const Analysis a = makeAnalysis ({ { 30.0, quiet }, { 150.0, -20.0f }, { 40.0, quiet }, { 150.0, -12.0f }, { 30.0, quiet } },
                                     steadyPeaks());
    const auto plan = evenset::buildPlan (a, {});
    const auto& level = plan->trackLevel;
    const auto& loudness = plan->hopLoudness;
    const auto n = static_cast<int> (level.size());
    ASSERT_FALSE (allNaN (level));

    int firstLoud = 0;
    while (loudness[static_cast<size_t> (firstLoud)] <= -50.0f)
        ++firstLoud;
    int lastLoud = n - 1;
    while (loudness[static_cast<size_t> (lastLoud)] <= -50.0f)
        --lastLoud;
    for (int h = 0; h < firstLoud; ++h)
        ASSERT_EQ (level[static_cast<size_t> (h)], level[static_cast<size_t> (firstLoud)]);
    for (int h = lastLoud + 1; h < n; ++h)
        ASSERT_EQ (level[static_cast<size_t> (h)], level[static_cast<size_t> (lastLoud)]);

    // The gap: a line from the last level before it to the first after it.
    int p = firstLoud;
    while (loudness[static_cast<size_t> (p + 1)] > -50.0f)
        ++p;
    int q = p + 1;
    while (loudness[static_cast<size_t> (q)] <= -50.0f)
        ++q;
    ASSERT_GT (q - p, 70);
    const float from = level[static_cast<size_t> (p)], to = level[static_cast<size_t> (q)];
    EXPECT_NEAR (from, -20.0f, 0.01f);
    EXPECT_NEAR (to, -12.0f, 0.01f);
    for (int j = p + 1; j < q; ++j)
        ASSERT_EQ (level[static_cast<size_t> (j)], from + static_cast<float> (j - p) * (to - from) / static_cast<float> (q - p)) << j;
}

TEST (PlanBuilder, SmoothingKeepsItsLevelAtBothEnds)
{
    // Manual target -14: +6 dB for the first track, -4 dB for the second.
    const Analysis a = makeAnalysis ({ { 200.0, -20.0f, -30.0f }, { 200.0, -10.0f, -30.0f } }, steadyPeaks());
    std::vector<long> hopsOfTheStep;
    for (int ride : { 0, 1, 2 })
    {
        PlanSettings s = manual (-14.0f);
        s.ride = ride;
        const auto plan = evenset::buildPlan (a, s);
        const auto& r = plan->rideDb;
        EXPECT_NEAR (r.front(), 6.0f, 1e-3f) << ride;
        EXPECT_NEAR (r.back(), -4.0f, 1e-3f) << ride;
        for (size_t h = 1; h < r.size(); ++h)
            ASSERT_LE (r[h], r[h - 1] + 1e-5f) << ride << " hop " << h;

        hopsOfTheStep.push_back (std::count_if (r.begin(), r.end(), [] (float x) { return x < 5.0f && x > -3.0f; }));
        EXPECT_EQ (plan->maxBoostDb, *std::max_element (r.begin(), r.end()));
        EXPECT_EQ (plan->maxCutDb, -*std::min_element (r.begin(), r.end()));
    }
    // The step is smoothed, over more hops for a smoother style.
    EXPECT_GT (hopsOfTheStep[0], hopsOfTheStep[1]);
    EXPECT_GT (hopsOfTheStep[1], hopsOfTheStep[2]);
    EXPECT_GE (hopsOfTheStep[2], 5);
}

TEST (PlanBuilder, TargetFollowsTheSwitch)
{
    const Analysis a = makeAnalysis ({ { 200.0, -18.0f, -8.0f }, { 200.0, -11.0f, -2.0f } }, { 44100.0, 1.0f, 9 });
    PlanSettings autoOn;
    PlanSettings autoOff = autoOn;
    autoOff.autoTarget = false;
    autoOff.targetLufs = -20.0f;
    const auto on = evenset::buildPlan (a, autoOn);
    const auto off = evenset::buildPlan (a, autoOff);
    EXPECT_GT (on->autoTargetLufs, -30.0f);
    EXPECT_EQ (on->targetLufs, on->autoTargetLufs);
    EXPECT_EQ (off->autoTargetLufs, on->autoTargetLufs);
    EXPECT_EQ (off->targetLufs, -20.0f);
    EXPECT_LT (off->rideDb.back(), on->rideDb.back());
}

// The after-loudness and the limiter share that the window shows, against the rules
// written out plainly: each 100 ms block's power weighted by ride squared, fade squared
// and the mean squared limiter gain of its steps; steps limited by more than 0.5 dB.
TEST (PlanBuilder, ShownStatisticsMatchAPlainComputation)
{
    // Three tracks, the middle one hot enough that the boosted ride hits the limiter
    // often, with long fades at both ends.
    SyntheticOptions o;
    o.jitterDb = 1.5f;
    o.seed = 7;
    o.lowestPeakShare = 0.3f;
    const Analysis a = makeAnalysis ({ { 70.0, -16.0f, -4.0f }, { 80.0, -20.0f, -6.0f }, { 70.0, -12.0f, -1.0f } }, o);

    PlanSettings s = manual (-9.0f);
    s.ceilingDb = -1.0f;
    s.limitDb = 4.0f;
    s.fadeInSeconds = 45.0f;
    s.fadeOutSeconds = 30.0f;
    const auto plan = evenset::buildPlan (a, s);
    const Plan& p = *plan;
    ASSERT_GT (p.fadeInEnd, 0.0);
    ASSERT_GT (p.fadeOutEnd, 0.0);

    const auto stepsOfBlock = static_cast<size_t> (a.blockSize / 32);
    auto weights = [&] (int fadePower) {
        std::vector<float> w (a.blockPower.size());
        for (size_t b = 0; b < w.size(); ++b)
        {
            const double centre = (static_cast<double> (b) + 0.5) * a.blockSize;
            const float ride = evenset::interpolateHops (p.rideGain, centre / p.hop);
            const size_t first = b * static_cast<size_t> (a.blockSize) / 32;
            double sum = 0.0;
            size_t count = 0;
            for (size_t k = first; k < first + stepsOfBlock && k < p.limiterGain.size(); ++k, ++count)
                sum += static_cast<double> (p.limiterGain[k]) * p.limiterGain[k];
            const double lim = count > 0 ? sum / static_cast<double> (count) : 1.0;
            const float fade = p.fadeGainAt (centre);
            w[b] = ride * ride * (fadePower == 2 ? fade * fade : fade) * static_cast<float> (lim);
        }
        return w;
    };
    const auto squared = weights (2);
    const float expected = a.integratedLoudness (&squared);
    EXPECT_NEAR (p.loudnessAfter, expected, 1e-4f);
    const auto unsquared = weights (1);
    EXPECT_GT (std::abs (a.integratedLoudness (&unsquared) - expected), 0.05f) << "the fixture can't tell the fade's power";

    // Limited steps: a good share, with the gains spread over the 0.5 dB mark.
    const float threshold = std::pow (10.0f, -0.025f);
    size_t limited = 0, nearMark = 0;
    float lowest = 1.0f;
    for (float g : p.limiterGain)
    {
        limited += g < threshold ? 1 : 0;
        nearMark += std::abs (20.0f * std::log10 (g) + 0.5f) < 0.05f ? 1 : 0;
        lowest = std::min (lowest, g);
    }
    ASSERT_GT (limited, p.limiterGain.size() / 50);
    ASSERT_GT (nearMark, 100u);
    EXPECT_EQ (p.limiterPercent, 100.0f * static_cast<float> (limited) / static_cast<float> (p.limiterGain.size()));
    EXPECT_NEAR (p.limiterMaxDb, -20.0f * std::log10 (lowest), 1e-5f);
}

// A build told to stop returns nothing once it notices, before it starts or while it
// runs; one that is never told builds the same plan as a build without the flag.
TEST (PlanBuilder, ABuildToldToStopReturnsNothingAndOneNeverToldIsTheSame)
{
    SyntheticOptions o;
    o.jitterDb = 1.0f;
    const Analysis a = makeAnalysis (evenset::fixtures::djSet (3600.0, 5, true), o);
    const PlanSettings s = manual (-9.0f);

    std::atomic<bool> stop { false };
    const auto plain = evenset::buildPlan (a, s);
    const auto watched = evenset::buildPlan (a, s, &stop);
    ASSERT_NE (watched, nullptr);
    EXPECT_EQ (watched->limiterGain, plain->limiterGain);
    EXPECT_EQ (watched->rideDb, plain->rideDb);
    EXPECT_EQ (watched->loudnessAfter, plain->loudnessAfter);
    ASSERT_GT (plain->limiterPercent, 1.0f) << "the limiter should have work to do";

    stop = true;
    EXPECT_EQ (evenset::buildPlan (a, s, &stop), nullptr);

    // Told while it runs, from another thread, the moment it begins: the build notices
    // at its next look (between its stages, and block by block in the limiter's pass
    // over the hour) and returns nothing. A teller held up by the machine until after the
    // build's last look finds the whole plan made, the same as without the flag; that
    // try tells nothing, and another is made.
    int stoppedEarly = 0;
    for (int attempt = 0; attempt < 10 && stoppedEarly == 0; ++attempt)
    {
        stop = false;
        std::atomic<bool> begun { false };
        std::thread teller ([&] {
            while (! begun)
                std::this_thread::yield();
            stop = true;
        });
        begun = true;
        const auto told = evenset::buildPlan (a, s, &stop);
        teller.join();

        if (told == nullptr)
            ++stoppedEarly;
        else
            EXPECT_EQ (told->limiterGain, plain->limiterGain) << "a plan built part-way";
    }
    EXPECT_EQ (stoppedEarly, 1);
}

// Through a plan memory, a build fills the limiter curve of a plan that nobody holds any
// more, never that of a plan still held, on whichever thread the last holder let go of
// it; the plan is the same as one built in fresh memory.
TEST (PlanBuilder, PlansThroughAMemoryFillTheCurvesOfPlansNobodyHolds)
{
    const Analysis a = makeAnalysis (evenset::fixtures::djSet (3600.0, 5, true));
    const PlanSettings s = manual (-9.0f);
    const auto memory = std::make_shared<evenset::PlanMemory>();
    const auto curveBytes = a.peak32.size() * sizeof (float);

    auto held = evenset::buildPlan (a, s, nullptr, memory);
    const float* heldCurve = held->limiterGain.data();
    auto other = evenset::buildPlan (a, manual (-7.0f), nullptr, memory);
    EXPECT_NE (other->limiterGain.data(), heldCurve);
    EXPECT_EQ (memory->keptBytes(), 0u);

    held.reset();
    EXPECT_GE (memory->keptBytes(), curveBytes);
    const auto again = evenset::buildPlan (a, s, nullptr, memory);
    EXPECT_EQ (again->limiterGain.data(), heldCurve);
    EXPECT_EQ (memory->keptBytes(), 0u);

    const auto fresh = evenset::buildPlan (a, s);
    EXPECT_EQ (again->limiterGain, fresh->limiterGain);
    EXPECT_EQ (again->rideDb, fresh->rideDb);
    EXPECT_EQ (again->truePeakAfter, fresh->truePeakAfter);
    EXPECT_EQ (again->loudnessAfter, fresh->loudnessAfter);
    ASSERT_GT (fresh->limiterPercent, 1.0f) << "the limiter should have work to do";

    std::thread ([plan = std::move (other)] {}).join();
    EXPECT_GE (memory->keptBytes(), curveBytes);
}

// A memory keeps no more curves than it is told, frees those too small for the plan
// being built, and frees all on release, as well as those let go of after it until the
// next build; a plan that outlives its memory frees its own.
TEST (PlanBuilder, APlanMemoryKeepsFewCurvesAndOnlyThoseThatFit)
{
    const Analysis hour = makeAnalysis (evenset::fixtures::djSet (3600.0, 5));
    const Analysis tenMinutes = makeAnalysis (evenset::fixtures::djSet (600.0, 5));
    const auto memory = std::make_shared<evenset::PlanMemory> (2);
    const auto hourBytes = hour.peak32.size() * sizeof (float);

    auto heldLong = evenset::buildPlan (hour, manual (-6.0f), nullptr, memory);
    std::vector<std::shared_ptr<const Plan>> plans;
    for (int i = 0; i < 3; ++i)
        plans.push_back (evenset::buildPlan (hour, manual (-9.0f - (float) i), nullptr, memory));
    plans.clear();
    EXPECT_GE (memory->keptBytes(), 2 * hourBytes);
    EXPECT_LT (memory->keptBytes(), 3 * hourBytes);

    memory->release();
    EXPECT_EQ (memory->keptBytes(), 0u);
    heldLong.reset();
    EXPECT_EQ (memory->keptBytes(), 0u);

    evenset::buildPlan (tenMinutes, manual (-9.0f), nullptr, memory);
    EXPECT_GT (memory->keptBytes(), 0u);
    const auto large = evenset::buildPlan (hour, manual (-9.0f), nullptr, memory);
    EXPECT_EQ (large->limiterGain.size(), hour.peak32.size());
    EXPECT_EQ (memory->keptBytes(), 0u);

    auto outliving = evenset::buildPlan (hour, manual (-9.0f), nullptr, std::make_shared<evenset::PlanMemory>());
    EXPECT_EQ (outliving->limiterGain.size(), hour.peak32.size());
}
