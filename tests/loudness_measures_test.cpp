#include "engine/LoudnessMeasures.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
// A record of n 100 ms blocks at 44.1 kHz, every block holding the same mean square.
evenset::Analysis steadyRecord (size_t numBlocks, float blockPower)
{
    evenset::Analysis a;
    a.blockSize = 4410;
    a.length = (int64_t) numBlocks * a.blockSize;
    a.blockPower.assign (numBlocks, blockPower);
    return a;
}

float msForLufs (double lufs)
{
    return (float) std::pow (10.0, (lufs + 0.691) / 10.0);
}
} // namespace

TEST (LoudnessMeasures, MeanSquareToLufsAndItsSilenceThreshold)
{
    EXPECT_FLOAT_EQ (evenset::meanSquareToLufs (1.0), -0.691f);
    EXPECT_EQ (evenset::meanSquareToLufs (0.0), -120.0f);
    EXPECT_EQ (evenset::meanSquareToLufs (-1.0), -120.0f);
    EXPECT_EQ (evenset::meanSquareToLufs (1e-13), -120.0f);
    EXPECT_EQ (evenset::meanSquareToLufs (std::nan ("")), -120.0f);
    EXPECT_NEAR (evenset::meanSquareToLufs (2e-13), -127.68f, 0.01f);
    EXPECT_NEAR (evenset::meanSquareToLufs (std::nextafter (1e-13, 1.0)), -130.691f, 0.001f);
    // Rounded once from the double result.
    EXPECT_EQ (evenset::meanSquareToLufs (0.5), (float) (10.0 * std::log10 (0.5) - 0.691));
}

TEST (LoudnessMeasures, GatedMeanSquarePassesOnlyBlocksStrictlyAboveTheGate)
{
    const double at70 = std::pow (10.0, (-70.0 + 0.691) / 10.0);
    const double gate70 = (double) evenset::meanSquareToLufs (at70);
    std::vector<double> blocks { at70, 0.01, 0.03, 0.0 };
    EXPECT_DOUBLE_EQ (evenset::gatedMeanSquare (blocks, gate70), 0.02);
    EXPECT_EQ (evenset::gatedMeanSquare ({}, -70.0), 0.0);
    EXPECT_EQ (evenset::gatedMeanSquare ({ 1e-9, 1e-9 }, -70.0), 0.0);
    // The gate compares the float loudness, so a block exactly at the gate fails.
    EXPECT_EQ (evenset::gatedMeanSquare ({ at70 }, gate70), 0.0);
}

TEST (LoudnessMeasures, IntegratedLoudnessGates)
{
    EXPECT_EQ (steadyRecord (3, 0.1f).integratedLoudness(), -120.0f);
    EXPECT_EQ (steadyRecord (0, 0.1f).integratedLoudness(), -120.0f);
    EXPECT_FLOAT_EQ (steadyRecord (4, 0.1f).integratedLoudness(), evenset::meanSquareToLufs ((double) 0.1f));
    EXPECT_EQ (steadyRecord (50, msForLufs (-75.0)).integratedLoudness(), -120.0f);

    // A block sequence whose single gating block lands exactly on -70.0 LUFS after rounding
    // to float does not pass the strict gate.
    float exact = msForLufs (-70.0);
    while (evenset::meanSquareToLufs ((double) exact) > -70.0f)
        exact = std::nextafter (exact, 0.0f);
    while (evenset::meanSquareToLufs ((double) exact) < -70.0f)
        exact = std::nextafter (exact, 1.0f);
    ASSERT_EQ (evenset::meanSquareToLufs ((double) exact), -70.0f);
    EXPECT_EQ (steadyRecord (4, exact).integratedLoudness(), -120.0f);

    // Loud music with quiet passages 15 dB down: the relative gate at -10 LU drops them.
    auto a = steadyRecord (400, msForLufs (-10.0));
    for (size_t b = 100; b < 200; ++b)
        a.blockPower[b] = msForLufs (-25.0);
    EXPECT_NEAR (a.integratedLoudness(), -10.0f, 0.05f);
    // Quiet passages only 5 dB down stay in and pull the result down.
    for (size_t b = 100; b < 200; ++b)
        a.blockPower[b] = msForLufs (-15.0);
    EXPECT_LT (a.integratedLoudness(), -10.5f);
    EXPECT_GT (a.integratedLoudness(), -12.0f);
}

TEST (LoudnessMeasures, IntegratedLoudnessWithWeights)
{
    auto a = steadyRecord (300, msForLufs (-20.0));
    for (size_t b = 0; b < a.blockPower.size(); ++b)
        a.blockPower[b] *= 1.0f + 0.5f * std::sin ((float) b * 0.1f);

    const std::vector<float> ones (a.blockPower.size(), 1.0f);
    EXPECT_EQ (a.integratedLoudness (&ones), a.integratedLoudness());

    const std::vector<float> quarters (a.blockPower.size(), 0.25f);
    EXPECT_NEAR (a.integratedLoudness (&quarters), a.integratedLoudness() - 6.0206f, 0.001f);

    // A weight of zero on the second half counts it as silence.
    std::vector<float> firstHalf (a.blockPower.size(), 1.0f);
    std::fill (firstHalf.begin() + 150, firstHalf.end(), 0.0f);
    auto silencedHalf = a;
    std::fill (silencedHalf.blockPower.begin() + 150, silencedHalf.blockPower.end(), 0.0f);
    EXPECT_EQ (a.integratedLoudness (&firstHalf), silencedHalf.integratedLoudness());
    EXPECT_NE (a.integratedLoudness (&firstHalf), a.integratedLoudness());
}

TEST (LoudnessMeasures, HopLoudnessWindows)
{
    auto a = steadyRecord (40, 0.0f);
    for (size_t b = 0; b < a.blockPower.size(); ++b)
        a.blockPower[b] = (float) (b + 1) * 1e-3f;

    auto meanOf = [&] (size_t lo, size_t hi)
    {
        double sum = 0.0;
        for (size_t b = lo; b < hi; ++b)
            sum += (double) a.blockPower[b];
        return evenset::meanSquareToLufs (sum / (double) (hi - lo));
    };

    EXPECT_EQ (a.hopLoudness (0), meanOf (0, 15));
    EXPECT_EQ (a.hopLoudness (3), meanOf (0, 30));
    EXPECT_EQ (a.hopLoudness (4), meanOf (5, 35));
    EXPECT_EQ (a.hopLoudness (7), meanOf (20, 40));
    EXPECT_EQ (a.hopLoudness (8), meanOf (25, 40));
    EXPECT_EQ (a.hopLoudness (11), -120.0f);
    EXPECT_EQ (a.hopLoudness (-4), -120.0f);
    EXPECT_EQ (steadyRecord (40, 1e-14f).hopLoudness (2), -120.0f);
}

TEST (LoudnessMeasures, NumHops)
{
    struct Case
    {
        int64_t length;
        int blockSize;
        int hops;
    };
    for (const auto& c : { Case { 0, 4410, 1 }, Case { 22049, 4410, 1 }, Case { 22050, 4410, 2 },
                           Case { 44100, 4410, 3 }, Case { 48000 * 3600LL * 3, 4800, 21601 } })
    {
        evenset::Analysis a;
        a.length = c.length;
        a.blockSize = c.blockSize;
        EXPECT_EQ (a.numHops(), c.hops) << c.length;
    }
}

TEST (LoudnessMeasures, Percentile)
{
    struct Case
    {
        std::vector<float> values;
        float p;
        float expected;
    };
    const Case cases[] = {
        { { 5, 1, 3 }, 0.5f, 3 },     { { 5, 1, 3 }, 0.9f, 5 },    { { 5, 1, 3 }, 0.2f, 1 },
        { { 5, 1, 3 }, 0.25f, 3 },    { { 7 }, 0.0f, 7 },          { { 7 }, 1.0f, 7 },
        { { 7 }, 0.37f, 7 },          { { 4, 2, 9, 1 }, -0.5f, 1 }, { { 4, 2, 9, 1 }, 2.0f, 9 },
        { { 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110 }, 0.9f, 100 },
    };
    for (const auto& c : cases)
    {
        auto scratch = c.values;
        EXPECT_EQ (evenset::percentile (scratch, c.p), c.expected) << c.p;
        EXPECT_EQ (scratch.size(), c.values.size());
    }
    std::vector<float> empty;
    EXPECT_TRUE (std::isnan (evenset::percentile (empty, 0.5f)));
}

TEST (LoudnessMeasures, FindMusicBetweenSilences)
{
    // 10 s silence, 30 s of music at -12 LUFS, 10 s silence, in a part starting 5 s into
    // the file.
    auto a = steadyRecord (500, 0.0f);
    a.sampleRate = 44100.0;
    a.start = 5 * 44100;
    for (size_t b = 100; b < 400; ++b)
        a.blockPower[b] = msForLufs (-12.0);

    const auto range = evenset::findMusic (a);
    // Hop 18 (9 s) is the first whose window (blocks 75 .. 104) reaches into the music at
    // block 100, hop 82 (41 s) the last whose window (395 .. 424) still holds some of it.
    const int64_t hop = 22050;
    EXPECT_EQ (range.start, a.start + 18 * hop - 44100);
    EXPECT_EQ (range.length, 82 * hop + 2 * 44100 - (18 * hop - 44100));
}

TEST (LoudnessMeasures, FindMusicEdges)
{
    // A silent part is all music.
    auto silent = steadyRecord (100, 0.0f);
    silent.start = 1000;
    auto range = evenset::findMusic (silent);
    EXPECT_EQ (range.start, 1000);
    EXPECT_EQ (range.length, silent.length);

    // Music from the first to the last sample: the range is cut to the part.
    auto loud = steadyRecord (100, 0.1f);
    range = evenset::findMusic (loud);
    EXPECT_EQ (range.start, 0);
    EXPECT_EQ (range.length, loud.length);

    // Music only at the very start: the end stops 2 s after the last loud hop's start.
    auto early = steadyRecord (300, 0.0f);
    for (size_t b = 0; b < 50; ++b)
        early.blockPower[b] = 0.1f;
    range = evenset::findMusic (early);
    EXPECT_EQ (range.start, 0);
    const float threshold = early.integratedLoudness() - 20.0f;
    int last = 60;
    while (threshold > early.hopLoudness (last))
        --last;
    EXPECT_EQ (range.length, (int64_t) last * 22050 + 88200);
}
