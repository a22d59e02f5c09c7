#include "engine/TrailingAverage.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

namespace evenset
{
std::vector<float> TrailingAverage::apply (const std::vector<float>& values) const
{
    std::vector<float> out (count, 0.0f);
    Running (n).process (values.data(), out.data(), static_cast<size_t> (std::min<uint64_t> (count, values.size())));
    return out;
}

TrailingAverage::Running::Running (int32_t windowN)
    : n (std::max (windowN, 0)), sums (static_cast<size_t> (n) + 1, 0.0),
      divisor (static_cast<double> (n) + 1.0)
{
}

void TrailingAverage::Running::passOverOnes (int64_t count)
{
    // Adding ones is exact while the sum stays between two powers of two; then the prefix
    // sums of the last n + 1 steps are the new sum minus 0 .. n. Otherwise, and for a
    // stretch too short to refill the ring, step through it.
    const double end = sum + static_cast<double> (count);
    if (! started || count <= n || sum <= 0.0 || std::ilogb (sum) != std::ilogb (end))
    {
        constexpr size_t chunk = 256;
        static const std::vector<float> ones (chunk, 1.0f);
        std::vector<float> unused (chunk);
        for (int64_t done = 0; done < count; done += static_cast<int64_t> (chunk))
            process (ones.data(), unused.data(), static_cast<size_t> (std::min<int64_t> (count - done, chunk)));
        return;
    }
    slot = static_cast<int32_t> ((slot + count) % (static_cast<int64_t> (n) + 1));
    sum = end;
    for (int32_t k = 0, j = slot; k <= n; ++k, j = j == 0 ? n : j - 1)
        sums[static_cast<size_t> (j)] = end - k;
}

bool TrailingAverage::Running::exactSums (const float* in, size_t count) const
{
    // A double holds every multiple of 2^-28 below 2^24 (52 bits); a float of 2^-5 or
    // more is such a multiple.
    const double scaled = sum * 0x1p28;
    if (! (sum >= 0.0 && std::floor (scaled) == scaled))
        return false;

    // Four values at a time: a lane of nice stays all ones while its values are 0 or at
    // least 2^-5 (NaN is neither).
    const __m128 least = _mm_set1_ps (0x1p-5f), zero = _mm_setzero_ps();
    __m128 nice = _mm_castsi128_ps (_mm_set1_epi32 (-1)), largest = zero;
    size_t x = 0;
    for (; x + 4 <= count; x += 4)
    {
        const __m128 v = _mm_loadu_ps (in + x);
        nice = _mm_and_ps (nice, _mm_or_ps (_mm_cmpge_ps (v, least), _mm_cmpeq_ps (v, zero)));
        largest = _mm_max_ps (largest, v);
    }
    float lanes[4];
    _mm_storeu_ps (lanes, largest);
    float top = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
    bool allNice = _mm_movemask_ps (nice) == 0xf;
    for (; x < count; ++x)
    {
        allNice &= in[x] >= 0x1p-5f || in[x] == 0.0f;
        top = std::max (top, in[x]);
    }
    return allNice && sum + static_cast<double> (count) * top < 0x1p24;
}

namespace
{
// out[x] = (q[x] - q[x - n - 1]) / divisor for x = from .. count - 1, two at a time.
void averagesOfSums (const double* q, float* out, size_t from, size_t count, int32_t n, double divisor)
{
    const size_t back = static_cast<size_t> (n) + 1;
    const __m128d d = _mm_set1_pd (divisor);
    size_t x = from;
    for (; x + 2 <= count; x += 2)
    {
        const __m128d average = _mm_div_pd (_mm_sub_pd (_mm_loadu_pd (q + x), _mm_loadu_pd (q + x - back)), d);
        _mm_storel_pi (reinterpret_cast<__m64*> (out + x), _mm_cvtpd_ps (average));
    }
    for (; x < count; ++x)
        out[x] = static_cast<float> ((q[x] - q[x - back]) / divisor);
}

// The same four at a time, where the processor has AVX2.
__attribute__ ((target ("avx2"))) void averagesOfSumsAvx2 (const double* q, float* out, size_t from, size_t count,
                                                            int32_t n, double divisor)
{
    const size_t back = static_cast<size_t> (n) + 1;
    const __m256d d = _mm256_set1_pd (divisor);
    size_t x = from;
    for (; x + 4 <= count; x += 4)
    {
        const __m256d average = _mm256_div_pd (_mm256_sub_pd (_mm256_loadu_pd (q + x), _mm256_loadu_pd (q + x - back)), d);
        _mm_storeu_ps (out + x, _mm256_cvtpd_ps (average));
    }
    for (; x < count; ++x)
        out[x] = static_cast<float> ((q[x] - q[x - back]) / divisor);
}

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports ("avx2");
    return have;
}
} // namespace

void TrailingAverage::Running::processExact (const float* in, float* out, size_t count)
{
    // The prefix sums in two chains: q[x] is P[x + 1] for the first half of the block
    // and P[x + 1] - P[half] for the second. Every sum is exact, so a difference of two
    // sums of one chain is the same as that of the true prefix sums.
    prefix.resize (count);
    double* q = prefix.data();
    const size_t half = count / 2;
    double first = sum, second = 0.0;
    for (size_t x = 0; x < half; ++x)
    {
        first += in[x];
        q[x] = first;
        second += in[half + x];
        q[half + x] = second;
    }
    if (count % 2 != 0)
        q[count - 1] = second + in[count - 1];

    // The first n + 1 averages reach back to the sums from before the block, in the
    // ring; the n + 1 after the middle to the first chain's.
    const size_t back = static_cast<size_t> (n) + 1;
    for (size_t x = 0; x < back; ++x)
        out[x] = static_cast<float> ((q[x] - sums[(static_cast<size_t> (slot) + x + 1) % back]) / divisor);
    for (size_t x = half; x < half + back; ++x)
        out[x] = static_cast<float> (((q[x] + first) - q[x - back]) / divisor);
    const auto averages = haveAvx2() ? averagesOfSumsAvx2 : averagesOfSums;
    averages (q, out, back, half, n, divisor);
    averages (q, out, half + back, count, n, divisor);

    // The ring keeps the last n + 1 sums, P[m] in slot m mod (n + 1); they all lie in
    // the second chain.
    slot = static_cast<int32_t> ((static_cast<size_t> (slot) + count) % back);
    for (size_t j = 0; j < back; ++j)
        sums[(static_cast<size_t> (slot) + back - j) % back] = q[count - 1 - j] + first;
    sum = q[count - 1] + first;
}

void TrailingAverage::Running::start (float first)
{
    // Slot 0 keeps P[0] = 0; slot j = 1 .. n is read at step j - 1 as P[j - 1 - n].
    for (int32_t j = 1; j <= n; ++j)
        sums[static_cast<size_t> (j)] = static_cast<double> (j - 1 - n) * first;
    started = true;
}
} // namespace evenset
