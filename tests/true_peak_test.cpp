/*
 * Tests for the true-peak estimator. They check the Bessel I0 helper against the standard library,
 * and the shape of the shared interpolation table: 7 phases of 32 taps, each phase summing to one,
 * mirrored in pairs and rebuilt identically. They show that truePeakAt finds a sine's crest
 * between samples. They also check that raiseTruePeaks keeps one maximum per 32-sample group,
 * gives the same bits with every supported SIMD kernel, and never lowers a value already stored.
 */
#include "engine/TruePeak.h"

#include <gtest/gtest.h>
#include <cmath>
#include <random>
#include <vector>

TEST (TruePeak, BesselI0MatchesTheLibrary)
{
    // The tolerance is relative, 1e-12 of the library's value, so large arguments get no looser a
    // check than small ones; at zero the result must be exactly 1.
    for (double x : { 0.0, 0.5, 1.0, 3.0, 6.5, 9.0 })
        EXPECT_NEAR (evenset::besselI0 (x), std::cyl_bessel_i (0.0, x), 1e-12 * std::cyl_bessel_i (0.0, x)) << x;
    EXPECT_EQ (evenset::besselI0 (0.0), 1.0);
}

TEST (TruePeak, TableShape)
{
    const auto& table = evenset::truePeakTable();
    // Equal addresses show that truePeakTable hands out one shared table rather than a fresh copy
    // per call.
    EXPECT_EQ (&table, &evenset::truePeakTable());

    // Taps summing to 1 give each phase unity gain, so a constant signal comes out at its own
    // level.
    for (size_t phase = 0; phase < 7; ++phase)
    {
        double sum = 0.0;
        for (float tap : table[phase])
            sum += tap;
        EXPECT_NEAR (sum, 1.0, 1e-6) << phase;
        // Phase p read backwards is phase 6 - p; for example, tap 15 of phase 0 equals tap 16 of
        // phase 6.
        for (size_t k = 0; k < 32; ++k)
            EXPECT_EQ (table[phase][k], table[6 - phase][31 - k]) << phase << " " << k;
    }
    // Phase 3 mirrors onto itself, so its two middle taps are equal.
    EXPECT_EQ (table[3][15], table[3][16]);
    EXPECT_NEAR (table[3][15], 0.634f, 0.001f);
    // The largest tap of phase i sits next to the point it interpolates.
    EXPECT_GT (table[0][15], 0.95f);
    EXPECT_GT (table[6][16], 0.95f);

    // Building into a zeroed table must reproduce the shared table bit for bit.
    evenset::TruePeakTable again {};
    evenset::buildTruePeakTable (again);
    EXPECT_EQ (again, table);
}

TEST (TruePeak, SinePeaksBetweenSamples)
{
    // A sine at a quarter of the rate with a 45 degree phase: every sample is at
    // 0.5 * sin 45 deg = 0.354, but the wave reaches 0.5 midway between samples.
    std::vector<float> x (200);
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = (float) (0.5 * std::sin (M_PI / 2.0 * (double) n + M_PI / 4.0));

    float samplePeak = 0.0f, truePeak = 0.0f;
    // Only samples 50 to 149 are measured, so no 32-tap window reaches either end of the
    // 200-sample vector.
    for (size_t n = 50; n < 150; ++n)
    {
        samplePeak = std::max (samplePeak, std::abs (x[n]));
        truePeak = std::max (truePeak, evenset::truePeakAt (&x[n]));
    }
    EXPECT_NEAR (samplePeak, 0.3536f, 0.001f);
    EXPECT_NEAR (truePeak, 0.5f, 0.003f);
}

TEST (TruePeak, EveryKernelGivesTheScalarResultBitForBit)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.5f, 1.5f);

    for (int numSamples : { 0, 1, 15, 16, 31, 32, 33, 100, 4096, 4099 })
    {
        // The buffer has 40 spare floats and samples start at offset 17, which leaves padding on
        // both sides of every window; sizes around 16 and 32 test partial groups, and 0 tests an
        // empty run.
        std::vector<float> buffer ((size_t) numSamples + 40);
        for (auto& s : buffer)
            s = noise (random);
        // Occasional exact zeros and full-scale values as real files have.
        if (numSamples > 20)
            buffer[20] = 0.0f, buffer[21] = 1.0f, buffer[22] = -1.0f;
        const float* samples = buffer.data() + 17;

        // The group count rounds up: 33 samples give 2 groups, and 0 samples give none.
        const size_t groups = (size_t) (numSamples + 31) / 32;
        std::vector<float> expected (groups, 0.0f);
        for (int k = 0; k < numSamples; ++k)
            expected[(size_t) k / 32] = std::max (expected[(size_t) k / 32], evenset::truePeakAt (samples + k));

        for (auto kernel : { evenset::TruePeakKernel::scalar, evenset::TruePeakKernel::sse2,
                             evenset::TruePeakKernel::avx2, evenset::TruePeakKernel::avx512 })
        {
            // Kernels the CPU cannot run are skipped, so scalar is always compared.
            if (! evenset::isTruePeakKernelSupported (kernel))
                continue;
            std::vector<float> peaks (groups, 0.0f);
            evenset::raiseTruePeaks (samples, numSamples, peaks.data(), kernel);
            EXPECT_EQ (peaks, expected) << "kernel " << (int) kernel << ", " << numSamples << " samples";
        }
    }
}

TEST (TruePeak, RaisingKeepsLargerEarlierPeaks)
{
    std::vector<float> buffer (64 + 40, 0.25f);
    std::vector<float> peaks { 2.0f, 0.0f };
    // Called without a kernel argument. The stored 2.0 beats any 0.25 estimate and stays, while
    // the zero is raised to about 0.25.
    evenset::raiseTruePeaks (buffer.data() + 17, 64, peaks.data());
    EXPECT_EQ (peaks[0], 2.0f);
    EXPECT_NEAR (peaks[1], 0.25f, 0.01f);
}
