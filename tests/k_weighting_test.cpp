#include "engine/Biquad.h"
#include "engine/LoudnessMeasures.h"

#include <gtest/gtest.h>
#include <cmath>
#include <complex>

namespace
{
double gainDb (const evenset::Biquad& f, double frequency, double rate)
{
    const auto z = std::polar (1.0, -2.0 * M_PI * frequency / rate);
    const auto h = (f.b0 + f.b1 * z + f.b2 * z * z) / (1.0 + f.a1 * z + f.a2 * z * z);
    return 20.0 * std::log10 (std::abs (h));
}
} // namespace

TEST (KWeighting, DefaultSectionPassesTheSignal)
{
    evenset::Biquad f;
    for (double x : { 0.5, -1.0, 0.25, 0.0, 3.0 })
        EXPECT_EQ (f.process (x), x);
}

TEST (KWeighting, FilterStepIsTransposedDirectForm)
{
    evenset::Biquad f;
    f.b0 = 0.5, f.b1 = 0.25, f.b2 = -0.125, f.a1 = -0.5, f.a2 = 0.25;
    // y0 = 0.5; s1 = 0.25 + 0.25 = 0.5; s2 = -0.125 - 0.125 = -0.25
    EXPECT_DOUBLE_EQ (f.process (1.0), 0.5);
    EXPECT_DOUBLE_EQ (f.s1, 0.5);
    EXPECT_DOUBLE_EQ (f.s2, -0.25);
    // y1 = 0 + 0.5; s1 = 0 + 0.25 - 0.25 = 0; s2 = -0.125
    EXPECT_DOUBLE_EQ (f.process (0.0), 0.5);
    EXPECT_DOUBLE_EQ (f.s1, 0.0);
    EXPECT_DOUBLE_EQ (f.s2, -0.125);
}

TEST (KWeighting, CoefficientsAt48kHzAreTheTabulatedOnes)
{
    evenset::Biquad shelf, highPass;
    shelf.s1 = 0.125, shelf.s2 = -0.5;
    evenset::designKWeighting (48000.0, shelf, highPass);

    EXPECT_NEAR (shelf.b0, 1.53512485958697, 1e-10);
    EXPECT_NEAR (shelf.b1, -2.69169618940638, 1e-10);
    EXPECT_NEAR (shelf.b2, 1.19839281085285, 1e-10);
    EXPECT_NEAR (shelf.a1, -1.69065929318241, 1e-10);
    EXPECT_NEAR (shelf.a2, 0.73248077421585, 1e-10);
    EXPECT_EQ (highPass.b0, 1.0);
    EXPECT_EQ (highPass.b1, -2.0);
    EXPECT_EQ (highPass.b2, 1.0);
    EXPECT_NEAR (highPass.a1, -1.99004745483398, 1e-10);
    EXPECT_NEAR (highPass.a2, 0.99007225036621, 1e-10);
    // The states are left alone.
    EXPECT_EQ (shelf.s1, 0.125);
    EXPECT_EQ (shelf.s2, -0.5);
}

TEST (KWeighting, ResponseHasTheSameShapeAtEveryRate)
{
    for (double rate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        evenset::Biquad shelf, highPass;
        evenset::designKWeighting (rate, shelf, highPass);
        auto total = [&] (double f) { return gainDb (shelf, f, rate) + gainDb (highPass, f, rate); };
        EXPECT_NEAR (total (997.0), 0.691, 0.03) << rate;
        EXPECT_NEAR (total (20.0), -13.0, 1.0) << rate;
        if (rate >= 44100.0)
        {
            EXPECT_NEAR (total (10000.0), 4.0, 0.3) << rate;
        }
    }
}

TEST (KWeighting, FullScale997HzSineReadsMinus3Point01Lufs)
{
    // One channel, 48 kHz, 10 s; the first second lets the filter settle.
    const double rate = 48000.0;
    evenset::Biquad shelf, highPass;
    evenset::designKWeighting (rate, shelf, highPass);
    double sum = 0.0;
    int counted = 0;
    for (int n = 0; n < 480000; ++n)
    {
        const double y = highPass.process (shelf.process ((double) (float) std::sin (2.0 * M_PI * 997.0 * n / rate)));
        if (n >= 48000)
        {
            sum += y * y;
            ++counted;
        }
    }
    const float mono = evenset::meanSquareToLufs (sum / counted);
    EXPECT_NEAR (mono, -3.01f, 0.01f);
    // Both channels of a stereo file are summed: 3.01 dB more.
    EXPECT_NEAR (evenset::meanSquareToLufs (2.0 * sum / counted) - mono, 3.01f, 0.005f);
}

// Below about 3.4 kHz the shelf's corner (1682 Hz) lies at or above the Nyquist
// frequency, where the section can't be built: it is left out (it passes the signal),
// and the high-pass alone weights the signal, stable at every rate the reader accepts.
TEST (KWeighting, RatesWhoseNyquistLiesBelowTheShelfLeaveTheShelfOut)
{
    struct Case { double rate; bool shelf; };
    for (const auto& c : { Case { 1000.0, false }, Case { 2000.0, false }, Case { 3300.0, false }, Case { 3363.0, false },
                           Case { 3364.0, true }, Case { 3400.0, true }, Case { 8000.0, true } })
    {
        SCOPED_TRACE (c.rate);
        evenset::Biquad shelf, highPass;
        evenset::designKWeighting (c.rate, shelf, highPass);
        for (const auto* f : { &shelf, &highPass })
        {
            // Poles inside the unit circle.
            EXPECT_LT (std::abs (f->a2), 1.0);
            EXPECT_LT (std::abs (f->a1), 1.0 + f->a2);
        }
        EXPECT_EQ (shelf.b0 == 1.0 && shelf.b1 == 0.0 && shelf.b2 == 0.0 && shelf.a1 == 0.0 && shelf.a2 == 0.0, ! c.shelf);

        // A full-scale 200 Hz sine reads about what it reads at 48 kHz (-4 LUFS, the
        // shelf adding little at 200 Hz). The high-pass section's gain above its corner
        // is its a0, which grows at low rates: +2 dB at 1 kHz.
        double sum = 0.0;
        const int settle = (int) c.rate, count = 10 * (int) c.rate;
        for (int n = 0; n < settle + count; ++n)
        {
            const double y = highPass.process (shelf.process (std::sin (2.0 * M_PI * 200.0 * n / c.rate)));
            if (n >= settle)
                sum += y * y;
        }
        const float lufs = evenset::meanSquareToLufs (sum / count);
        EXPECT_GT (lufs, -4.2f);
        EXPECT_LT (lufs, -1.8f);
    }
}
