/*
 * Estimates the true (inter-sample) peak of each sample and keeps the largest for each group of 32
 * samples. A table of 7 phases of Kaiser-windowed sinc is built once, on first use. It
 * interpolates the points 1/8 to 7/8 of a period after each sample from 32 neighbours, and
 * truePeakAt does this for one sample. raiseTruePeaks checks the requested kernel, lets its vector
 * loop cover whole vector widths, and takes the index where it stopped. The scalar loop finishes
 * the rest. Every path forms each phase sum in the same tap order with separate multiplies and
 * adds.
 */
#include "engine/TruePeak.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
 // Turns on the SSE2, AVX2 and AVX-512 kernels below. Each has its own target attribute, and
 // raiseTruePeaks runs one only after the run-time CPU check in isTruePeakKernelSupported.
 #define EVENSET_X86 1
// GCC's own AVX-512 intrinsics start from deliberately undefined registers
// (__m256d __Y = __Y), which its flow analysis reports once they are inlined here.
 #if defined(__GNUC__) && ! defined(__clang__)
  #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
 #endif
#else
 #define EVENSET_X86 0
#endif

namespace evenset
{
// Sums the power series of ((x/2)^k / k!)^2, getting each term from the previous one by
// multiplying by (x/(2k))^2. For x = 9 the first step gives 4.5^2 = 20.25, and the terms fall
// quickly once k passes x/2. The table's arguments never exceed 9.
double besselI0 (double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 30; ++k)
    {
        const double q = x / (2.0 * k);
        term = term * (q * q);
        sum += term;
    }
    return sum;
}

void buildTruePeakTable (TruePeakTable& table)
{
    const double pi = 3.141592653589793;
    const double i0OfBeta = besselI0 (9.0);

    for (int phase = 1; phase <= 7; ++phase)
    {
        auto& taps = table[(size_t) phase - 1];
        double sum = 0.0;
        for (int k = 0; k < 32; ++k)
        {
            // Distance from sample x[k - 15] to the interpolated point p/8 after x[0]. For phase
            // 4, taps 15 and 16 get t = -0.5 and 0.5, the midpoint between x[0] and x[1].
            const double t = (double) (k - 15) - phase / 8.0;
            const double sinc = std::abs (t) < 1e-9 ? 1.0 : std::sin (pi * t) / (pi * t);
            const double u = t / 16.0;
            // Kaiser window I0(9 sqrt(1 - u^2)) / I0(9) with u = t/16. It is 1 at the interpolated
            // point and falls to 1/I0(9) at |t| = 16, so far taps weigh little.
            const double w = std::abs (u) < 1.0 ? besselI0 (9.0 * std::sqrt (1.0 - u * u)) / i0OfBeta : 0.0;
            taps[(size_t) k] = (float) (w * sinc);
            sum += w * sinc;
        }
        // Divides each row by the sum of its unrounded weights, which gives each phase a gain of 1
        // at zero frequency. A constant signal then interpolates to itself, up to float rounding.
        for (auto& tap : taps)
            tap = (float) (tap / sum);
    }
}

const TruePeakTable& truePeakTable()
{
    // A function-local static is initialised exactly once, thread-safely under C++11, on the first
    // call. Every later call returns the same table.
    static const TruePeakTable table = []
    {
        TruePeakTable t {};
        buildTruePeakTable (t);
        return t;
    }();
    return table;
}

float truePeakAt (const float* x)
{
    const auto& table = truePeakTable();
    // Starting from the sample itself keeps the result at least |x[0]| even when every
    // interpolated value is smaller.
    float peak = std::abs (x[0]);
    for (const auto& taps : table)
    {
        float y = 0.0f;
        for (int k = 0; k < 32; ++k)
            y = y + taps[(size_t) k] * x[k - 15];
        peak = std::max (peak, std::abs (y));
    }
    return peak;
}

namespace
{
void raiseScalar (const float* samples, int begin, int numSamples, float* groupPeaks)
{
    for (int k = begin; k < numSamples; ++k)
    {
        const float peak = truePeakAt (samples + k);
        // Groups are 32 consecutive indices, so sample 70 raises groupPeaks[2]. An entry is only
        // ever raised, so its starting value acts as a floor.
        float& group = groupPeaks[k >> 5];
        if (peak > group)
            group = peak;
    }
}

#if EVENSET_X86
// One kernel body for every vector width: each lane holds one output sample, and each
// of its 7 phase sums is accumulated in tap order with a separate multiply and add, so
// every lane computes exactly what truePeakAt computes.
 #define EVENSET_TRUE_PEAK_KERNEL(NAME, TARGET, VEC, WIDTH, LOADU, SET1, ZERO, ADD, MUL, MAX, ABS, HMAX)        \
    __attribute__ ((target (TARGET))) int NAME (const float* samples, int begin, int numSamples, float* groupPeaks, \
                                                const TruePeakTable& table)                                      \
    {                                                                                                           \
        const float* t0 = table[0].data();                                                                      \
        const float* t1 = table[1].data();                                                                      \
        const float* t2 = table[2].data();                                                                      \
        const float* t3 = table[3].data();                                                                      \
        const float* t4 = table[4].data();                                                                      \
        const float* t5 = table[5].data();                                                                      \
        const float* t6 = table[6].data();                                                                      \
        int k = begin;                                                                                          \
        for (; k + WIDTH <= numSamples; k += WIDTH)                                                             \
        {                                                                                                       \
            VEC y0 = ZERO(), y1 = ZERO(), y2 = ZERO(), y3 = ZERO(), y4 = ZERO(), y5 = ZERO(), y6 = ZERO();      \
            const float* window = samples + k - 15;                                                             \
            for (int tap = 0; tap < 32; ++tap)                                                                  \
            {                                                                                                   \
                const VEC x = LOADU (window + tap);                                                             \
                y0 = ADD (y0, MUL (SET1 (t0[tap]), x));                                                         \
                y1 = ADD (y1, MUL (SET1 (t1[tap]), x));                                                         \
                y2 = ADD (y2, MUL (SET1 (t2[tap]), x));                                                         \
                y3 = ADD (y3, MUL (SET1 (t3[tap]), x));                                                         \
                y4 = ADD (y4, MUL (SET1 (t4[tap]), x));                                                         \
                y5 = ADD (y5, MUL (SET1 (t5[tap]), x));                                                         \
                y6 = ADD (y6, MUL (SET1 (t6[tap]), x));                                                         \
            }                                                                                                   \
            VEC m = MAX (ABS (LOADU (samples + k)), ABS (y0));                                                  \
            m = MAX (MAX (m, ABS (y1)), MAX (ABS (y2), ABS (y3)));                                              \
            m = MAX (MAX (m, ABS (y4)), MAX (ABS (y5), ABS (y6)));                                              \
            const float peak = HMAX (m);                                                                        \
            float& group = groupPeaks[k >> 5];                                                                  \
            if (peak > group)                                                                                   \
                group = peak;                                                                                   \
        }                                                                                                       \
        return k;                                                                                               \
    }

// Clears the sign bit of every lane: a bitwise absolute value.
__attribute__ ((target ("sse2"))) inline __m128 absSse (__m128 v)
{
    return _mm_and_ps (v, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
}

// Lanes [a, b, c, d] are first maxed with [c, d, a, b], then with their neighbours swapped, so
// lane 0 ends holding the maximum of all four.
__attribute__ ((target ("sse2"))) inline float hmaxSse (__m128 v)
{
    v = _mm_max_ps (v, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 0, 3, 2)));
    v = _mm_max_ps (v, _mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 3, 0, 1)));
    return _mm_cvtss_f32 (v);
}

__attribute__ ((target ("avx2"))) inline __m256 absAvx (__m256 v)
{
    return _mm256_and_ps (v, _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff)));
}

// Folds the upper 128 bits onto the lower, then reduces the four lanes as hmaxSse does.
__attribute__ ((target ("avx2"))) inline float hmaxAvx (__m256 v)
{
    __m128 m = _mm_max_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
    m = _mm_max_ps (m, _mm_shuffle_ps (m, m, _MM_SHUFFLE (1, 0, 3, 2)));
    m = _mm_max_ps (m, _mm_shuffle_ps (m, m, _MM_SHUFFLE (2, 3, 0, 1)));
    return _mm_cvtss_f32 (m);
}

__attribute__ ((target ("avx512f"))) inline __m512 absAvx512 (__m512 v)
{
    return _mm512_castsi512_ps (_mm512_and_si512 (_mm512_castps_si512 (v), _mm512_set1_epi32 (0x7fffffff)));
}

// The first shuffle swaps the 256-bit halves and the second swaps adjacent 128-bit blocks. After
// both, every block holds the blockwise maximum, and it is reduced as in hmaxSse.
__attribute__ ((target ("avx512f"))) inline float hmaxAvx512 (__m512 v)
{
    v = _mm512_max_ps (v, _mm512_shuffle_f32x4 (v, v, _MM_SHUFFLE (1, 0, 3, 2)));
    v = _mm512_max_ps (v, _mm512_shuffle_f32x4 (v, v, _MM_SHUFFLE (2, 3, 0, 1)));
    __m128 m = _mm512_castps512_ps128 (v);
    m = _mm_max_ps (m, _mm_shuffle_ps (m, m, _MM_SHUFFLE (1, 0, 3, 2)));
    m = _mm_max_ps (m, _mm_shuffle_ps (m, m, _MM_SHUFFLE (2, 3, 0, 1)));
    return _mm_cvtss_f32 (m);
}

// One body at widths 4, 8 and 16, each returning begin plus a whole number of widths. All lanes of
// a step share groupPeaks[k >> 5] only because begin is 0 or a multiple of 32.
EVENSET_TRUE_PEAK_KERNEL (raiseSse2, "sse2", __m128, 4, _mm_loadu_ps, _mm_set1_ps, _mm_setzero_ps, _mm_add_ps,
                          _mm_mul_ps, _mm_max_ps, absSse, hmaxSse)
EVENSET_TRUE_PEAK_KERNEL (raiseAvx2, "avx2", __m256, 8, _mm256_loadu_ps, _mm256_set1_ps, _mm256_setzero_ps,
                          _mm256_add_ps, _mm256_mul_ps, _mm256_max_ps, absAvx, hmaxAvx)
EVENSET_TRUE_PEAK_KERNEL (raiseAvx512, "avx512f", __m512, 16, _mm512_loadu_ps, _mm512_set1_ps,
                          _mm512_setzero_ps, _mm512_add_ps, _mm512_mul_ps, _mm512_max_ps, absAvx512, hmaxAvx512)

// A whole 32-sample group per step in two vectors: each tap's 7 coefficients are loaded
// once for 32 samples instead of 16.
__attribute__ ((target ("avx512f"))) int raiseAvx512Groups (const float* samples, int numSamples, float* groupPeaks,
                                                            const TruePeakTable& table)
{
    // Starting at 0 and stepping by 32 makes each step exactly one group. The return value, a
    // multiple of 32, is where the narrower kernel resumes.
    int k = 0;
    for (; k + 32 <= numSamples; k += 32)
    {
        // y[0..6] hold the seven phases of samples k to k+15, and y[7..13] those of samples k+16
        // to k+31.
        __m512 y[14];
 #pragma GCC unroll 14
        for (auto& v : y)
            v = _mm512_setzero_ps();
        const float* window = samples + k - 15;
        for (int tap = 0; tap < 32; ++tap)
        {
            const __m512 x0 = _mm512_loadu_ps (window + tap);
            // The last load reaches samples[k + 47], which is k + 31 + 16, within the range the
            // caller must make readable.
            const __m512 x1 = _mm512_loadu_ps (window + tap + 16);
 #pragma GCC unroll 7
            for (int phase = 0; phase < 7; ++phase)
            {
                // One broadcast serves both halves, and each lane still adds its taps in
                // truePeakAt's order.
                const __m512 c = _mm512_set1_ps (table[(size_t) phase][(size_t) tap]);
                y[phase] = _mm512_add_ps (y[phase], _mm512_mul_ps (c, x0));
                y[7 + phase] = _mm512_add_ps (y[7 + phase], _mm512_mul_ps (c, x1));
            }
        }
        // The running maximum starts from the 32 samples' own magnitudes.
        __m512 m = _mm512_max_ps (absAvx512 (_mm512_loadu_ps (samples + k)), absAvx512 (_mm512_loadu_ps (samples + k + 16)));
 #pragma GCC unroll 14
        for (const auto& v : y)
            m = _mm512_max_ps (m, absAvx512 (v));
        const float peak = hmaxAvx512 (m);
        float& group = groupPeaks[k >> 5];
        if (peak > group)
            group = peak;
    }
    return k;
}
#endif
} // namespace

// Asks the processor at run time through the compiler's CPU-feature builtin. Off x86 only the
// scalar kernel is built.
bool isTruePeakKernelSupported (TruePeakKernel kernel)
{
    switch (kernel)
    {
        case TruePeakKernel::scalar:
            return true;
#if EVENSET_X86
        case TruePeakKernel::sse2:
            return __builtin_cpu_supports ("sse2");
        case TruePeakKernel::avx2:
            return __builtin_cpu_supports ("avx2");
        case TruePeakKernel::avx512:
            return __builtin_cpu_supports ("avx512f");
#else
        default:
            return false;
#endif
    }
    // Reached on x86 only by a value outside the four enumerators.
    return false;
}

TruePeakKernel fastestTruePeakKernel()
{
    // Tries the kernels widest first. A static keeps the answer, so detection runs once per
    // process.
    static const TruePeakKernel fastest = []
    {
        for (auto kernel : { TruePeakKernel::avx512, TruePeakKernel::avx2, TruePeakKernel::sse2 })
            if (isTruePeakKernelSupported (kernel))
                return kernel;
        return TruePeakKernel::scalar;
    }();
    return fastest;
}

void raiseTruePeaks (const float* samples, int numSamples, float* groupPeaks)
{
    raiseTruePeaks (samples, numSamples, groupPeaks, fastestTruePeakKernel());
}

void raiseTruePeaks (const float* samples, int numSamples, float* groupPeaks, TruePeakKernel kernel)
{
    int done = 0;
    // An unsupported request falls back to scalar, so any kernel may be asked for on any
    // processor.
    if (! isTruePeakKernelSupported (kernel))
        kernel = TruePeakKernel::scalar;
#if EVENSET_X86
    const auto& table = truePeakTable();
    // With 100 samples, AVX-512 does groups 0 to 95, its 16-wide loop adds nothing, and scalar
    // does 96 to 99. AVX2 stops at 96 as well, while SSE2 covers all 100.
    if (kernel == TruePeakKernel::avx512)
        done = raiseAvx512 (samples, raiseAvx512Groups (samples, numSamples, groupPeaks, table), numSamples,
                            groupPeaks, table);
    else if (kernel == TruePeakKernel::avx2)
        done = raiseAvx2 (samples, 0, numSamples, groupPeaks, table);
    else if (kernel == TruePeakKernel::sse2)
        done = raiseSse2 (samples, 0, numSamples, groupPeaks, table);
#endif
    // Finishes the tail shorter than one vector width. On non-x86 builds done stays 0, and this
    // does every sample.
    raiseScalar (samples, done, numSamples, groupPeaks);
}
} // namespace evenset
