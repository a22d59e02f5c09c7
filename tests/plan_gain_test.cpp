#include "engine/Plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using evenset::Plan;

namespace
{
// A plan with hand-written curves: 100-sample hops and a limiter curve that falls from 1.
Plan handMadePlan()
{
    Plan p;
    p.hop = 100;
    p.length = 1000;
    p.rideDb = { 0.0f, 6.0f, -6.0f, 0.0f };
    for (float db : p.rideDb)
        p.rideGain.push_back (std::pow (10.0f, db * 0.05f));
    for (int k = 0; k < 32; ++k)
        p.limiterGain.push_back (1.0f - 0.02f * static_cast<float> (k % 7));
    return p;
}

void expectGetGainsMatchesGainAt (const Plan& p, int64_t start, int32_t n)
{
    std::vector<float> block (static_cast<size_t> (n), -1.0f);
    p.getGains (block.data(), n, start);
    for (int32_t i = 0; i < n; ++i)
        ASSERT_EQ (block[static_cast<size_t> (i)], p.gainAt (static_cast<double> (start + i)))
            << "sample " << start + i;
}
} // namespace

TEST (PlanGain, InterpolateHops)
{
    const std::vector<float> v { 0.0f, 1.0f, 4.0f };
    struct Case
    {
        double x;
        float expected;
    };
    const Case cases[] = { { -1.0, 0.0f }, { 0.0, 0.0f }, { 0.25, 0.25f }, { 1.5, 2.5f },
                           { 1.75, 3.25f }, { 2.0, 4.0f }, { 2.5, 4.0f }, { 1e9, 4.0f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (evenset::interpolateHops (v, c.x), c.expected) << "x = " << c.x;

    const std::vector<float> single { 0.7f };
    EXPECT_EQ (evenset::interpolateHops (single, -3.0), 0.7f);
    EXPECT_EQ (evenset::interpolateHops (single, 0.5), 0.7f);
    EXPECT_EQ (evenset::interpolateHops (single, 7.0), 0.7f);
}

TEST (PlanGain, FadeCurveRunsFromExactlyZeroToExactlyOne)
{
    struct Case
    {
        double t;
        float expected;
    };
    const Case cases[] = { { 0.0, 0.0f },         { 0.25, 0.00462804f }, { 0.5, 0.0306534f },
                           { 0.9, 0.500688f },    { 1.0, 1.0f },         { -3.0, 0.0f },
                           { 7.0, 1.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (evenset::fadeCurve (c.t), c.expected, 2e-7) << "t = " << c.t;
    EXPECT_EQ (evenset::fadeCurve (0.0), 0.0f);
    EXPECT_EQ (evenset::fadeCurve (1.0), 1.0f);

    // Linear in decibels: equal steps of t are equal steps of level (above the offset).
    float previous = 0.0f;
    for (int i = 1; i <= 100; ++i)
    {
        const float g = evenset::fadeCurve (i / 100.0);
        EXPECT_GT (g, previous);
        previous = g;
    }
}

TEST (PlanGain, FadeGainAtEdgesAndFades)
{
    constexpr double N = 441000.0; // part length
    constexpr double F = 400000.0; // end of the fade-out
    Plan fadeIn;
    fadeIn.length = static_cast<int64_t> (N);
    fadeIn.fadeInStart = 0.0;
    fadeIn.fadeInEnd = 44100.0;

    Plan fadeOut;
    fadeOut.length = static_cast<int64_t> (N);
    fadeOut.fadeOutStart = F - 44100.0;
    fadeOut.fadeOutEnd = F;

    Plan guardOut;
    guardOut.length = static_cast<int64_t> (N);
    guardOut.edgeFadeOut = 441.0;

    Plan guardIn;
    guardIn.length = static_cast<int64_t> (N);
    guardIn.edgeFadeIn = 441.0;

    const double e = N - 1.0;
    struct Case
    {
        const Plan* plan;
        const char* name;
        double s;
        float expected;
    };
    const Case cases[] = {
        { &fadeIn, "fade-in", -5.0, 0.0f },          { &fadeIn, "fade-in", 0.0, 0.0f },
        { &fadeIn, "fade-in", 22050.0, 0.0306534f }, { &fadeIn, "fade-in", 44100.0, 1.0f },
        { &fadeIn, "fade-in", 300000.0, 1.0f },
        { &fadeOut, "fade-out", 0.0, 1.0f },         { &fadeOut, "fade-out", F - 44100.0, 1.0f },
        { &fadeOut, "fade-out", F - 22050.0, 0.0306534f }, { &fadeOut, "fade-out", F, 0.0f },
        { &fadeOut, "fade-out", F + 10.0, 0.0f },
        { &guardOut, "guard out", e - 441.0, 1.0f }, { &guardOut, "guard out", e - 220.5, 0.5f },
        { &guardOut, "guard out", e, 0.0f },         { &guardOut, "guard out", e + 5.0, 0.0f },
        { &guardIn, "guard in", 0.0, 0.0f },         { &guardIn, "guard in", -3.0, 0.0f },
        { &guardIn, "guard in", 220.5, 0.5f },       { &guardIn, "guard in", 441.0, 1.0f },
        { &guardIn, "guard in", 1000.0, 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (c.plan->fadeGainAt (c.s), c.expected, 2e-7) << c.name << " at " << c.s;
}

TEST (PlanGain, FadeFactorsMultiply)
{
    Plan p;
    p.length = 100000;
    p.fadeInStart = 1000.0;
    p.fadeInEnd = 3000.0;
    p.edgeFadeOut = 441.0;
    const double e = 99999.0;

    // The guard still takes the gain to 0 at the end of a plan that only fades in.
    EXPECT_NEAR (p.fadeGainAt (e - 220.5), 0.5f, 1e-6);
    EXPECT_EQ (p.fadeGainAt (e), 0.0f);

    // With a fade-out running into the guard both factors apply.
    p.fadeOutStart = e - 2000.0;
    p.fadeOutEnd = e;
    const double s = e - 100.0;
    EXPECT_FLOAT_EQ (p.fadeGainAt (s), static_cast<float> (100.0 / 441.0) * evenset::fadeCurve (100.0 / 2000.0));

    // Fade-in and guard in on the same samples.
    p.edgeFadeIn = 2000.0;
    EXPECT_FLOAT_EQ (p.fadeGainAt (2000.0), 1.0f * evenset::fadeCurve (0.5));
    EXPECT_FLOAT_EQ (p.fadeGainAt (1500.0), 0.75f * evenset::fadeCurve (0.25));
}

TEST (PlanGain, EmptyCurvesGiveUnityEverywhere)
{
    Plan p; // never built: no curves; its fade fields must not be consulted
    p.length = 1000;
    p.fadeInStart = 0.0;
    p.fadeInEnd = 500.0;
    p.edgeFadeIn = 100.0;
    for (double s : { -10.0, 0.0, 50.0, 499.0, 2000.0 })
        EXPECT_EQ (p.gainAt (s), 1.0f) << s;

    std::vector<float> block (64, 0.0f);
    p.getGains (block.data(), 64, 0);
    for (float g : block)
        EXPECT_EQ (g, 1.0f);

    p.rideGain = { 1.0f, 1.0f }; // a ride but still no limiter curve
    EXPECT_EQ (p.gainAt (0.0), 1.0f);
    EXPECT_EQ (p.rideDbAt (50.0), 0.0f);
}

TEST (PlanGain, GainAtPlacesRideAtHopStartsAndLimiterAtStepCentres)
{
    const Plan p = handMadePlan();
    const float g1 = p.rideGain[1], g2 = p.rideGain[2];

    // Ride: value h at sample h * hop, straight lines between.
    EXPECT_FLOAT_EQ (p.gainAt (0.0), 1.0f * p.limiterGain[0]);
    EXPECT_FLOAT_EQ (p.gainAt (16.0), 0.16f * (g1 - 1.0f) + 1.0f);
    EXPECT_FLOAT_EQ (p.gainAt (150.0) / evenset::interpolateHops (p.limiterGain, (150.0 - 16.0) / 32.0),
                     0.5f * (g2 - g1) + g1);
    EXPECT_FLOAT_EQ (p.rideDbAt (150.0), 0.0f);
    EXPECT_FLOAT_EQ (p.rideDbAt (125.0), 3.0f);
    EXPECT_FLOAT_EQ (p.rideDbAt (5000.0), 0.0f);

    // Limiter: value k at sample 32k + 16; the first value holds before sample 16.
    Plan flat = p;
    flat.rideGain.assign (4, 1.0f);
    EXPECT_EQ (flat.gainAt (0.0), flat.limiterGain[0]);
    EXPECT_EQ (flat.gainAt (16.0), flat.limiterGain[0]);
    EXPECT_EQ (flat.gainAt (48.0), flat.limiterGain[1]);
    EXPECT_FLOAT_EQ (flat.gainAt (64.0), 0.5f * (flat.limiterGain[2] - flat.limiterGain[1]) + flat.limiterGain[1]);
    EXPECT_EQ (flat.gainAt (1e7), flat.limiterGain.back());
}

TEST (PlanGain, GetGainsEqualsGainAtForAnyBlock)
{
    Plan plain = handMadePlan();
    Plan faded = plain;
    faded.fadeInStart = 10.0;
    faded.fadeInEnd = 200.0;
    faded.fadeOutStart = 700.0;
    faded.fadeOutEnd = 990.0;
    Plan guarded = plain;
    guarded.edgeFadeIn = 44.1;
    guarded.edgeFadeOut = 44.1;
    // Fades that begin and end at one position, and all four at once.
    Plan sharp = plain;
    sharp.fadeInStart = sharp.fadeInEnd = 300.0;
    sharp.fadeOutStart = sharp.fadeOutEnd = 800.5;
    Plan everything = faded;
    everything.edgeFadeIn = 250.0;
    everything.edgeFadeOut = 20.0;
    // Hops that are not a multiple of the limiter's 32-sample steps.
    Plan oddHops = plain;
    oddHops.hop = 77;
    oddHops.rideGain.push_back (0.8f);
    oddHops.rideGain.push_back (1.1f);

    std::mt19937 random (7);
    // Irregular curves, where a value reached from its neighbour by interpolation is
    // not always the value itself in the last bit.
    Plan irregular = oddHops;
    std::uniform_real_distribution<float> value (0.2f, 1.0f);
    for (auto* curve : { &irregular.rideGain, &irregular.limiterGain })
        for (auto& v : *curve)
            v = value (random);

    std::uniform_int_distribution<int64_t> startOf (-200, 1200);
    std::uniform_int_distribution<int32_t> lengthOf (0, 700);
    for (const Plan* p : { &plain, &faded, &guarded, &sharp, &everything, &oddHops, &irregular })
    {
        expectGetGainsMatchesGainAt (*p, 0, 1000);
        for (int i = 0; i < 40; ++i)
            expectGetGainsMatchesGainAt (*p, startOf (random), lengthOf (random));
    }
}
