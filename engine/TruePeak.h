#pragma once

#include <array>

namespace evenset
{
// 7 phases x 32 taps: phase i (row i - 1) interpolates the point i/8 of a sample period
// after the current sample.
using TruePeakTable = std::array<std::array<float, 32>, 7>;

// The modified Bessel function I0(x) from the first 30 terms of its power series.
double besselI0 (double x);

// Fills a Kaiser-windowed (beta 9) sinc interpolation table; each phase sums to 1.
void buildTruePeakTable (TruePeakTable& table);

// The process-wide table, built once on first use.
const TruePeakTable& truePeakTable();

// The true peak of the sample at x[0]: the largest of |x[0]| and the 7 interpolated
// values between it and x[1]. x[-15] ... x[16] must be readable.
float truePeakAt (const float* x);

// Implementations of the true-peak loop; all give the same results bit for bit.
enum class TruePeakKernel
{
    scalar,
    sse2,
    avx2,
    avx512
};

bool isTruePeakKernelSupported (TruePeakKernel kernel);

// The widest kernel this processor runs.
TruePeakKernel fastestTruePeakKernel();

// For every k in 0 .. numSamples-1, raises groupPeaks[k / 32] to the true peak of
// samples[k] when that is larger. samples[-15] ... samples[numSamples + 15] must be readable.
void raiseTruePeaks (const float* samples, int numSamples, float* groupPeaks);
void raiseTruePeaks (const float* samples, int numSamples, float* groupPeaks, TruePeakKernel kernel);
} // namespace evenset
