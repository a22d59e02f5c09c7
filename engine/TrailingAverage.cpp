#include "engine/TrailingAverage.h"

#include <algorithm>
#include <cmath>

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
    bool nice = true;
    float largest = 0.0f;
    for (size_t x = 0; x < count; ++x)
    {
        nice &= in[x] >= 0x1p-5f || in[x] == 0.0f;
        largest = std::max (largest, in[x]);
    }
    return nice && sum + static_cast<double> (count) * largest < 0x1p24;
}

namespace
{
// out[x] = (q[x] - q[x - n - 1]) / divisor for x = from .. count - 1.
void averagesOfSums (const double* q, float* out, size_t from, size_t count, int32_t n, double divisor)
{
    for (size_t x = from; x < count; ++x)
        out[x] = static_cast<float> ((q[x] - q[x - static_cast<size_t> (n) - 1]) / divisor);
}

// The same, where the processor has 256-bit registers: four divisions at a time.
__attribute__ ((target ("avx2"))) void averagesOfSumsAvx2 (const double* q, float* out, size_t from, size_t count,
                                                            int32_t n, double divisor)
{
    for (size_t x = from; x < count; ++x)
        out[x] = static_cast<float> ((q[x] - q[x - static_cast<size_t> (n) - 1]) / divisor);
}

const bool haveAvx2 = __builtin_cpu_supports ("avx2");
} // namespace

void TrailingAverage::Running::processExact (const float* in, float* out, size_t count)
{
    // q[x] is the prefix sum P[x + 1] of the block's value x. Each sum is exact, so the
    // second chain's sums, from 0, plus the first chain's last are the same sums.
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
    for (size_t x = half; x < count; ++x)
        q[x] += first;

    // The first n + 1 averages reach back to the sums from before the block, in the ring.
    const auto ringSize = static_cast<size_t> (n) + 1;
    for (size_t x = 0; x < ringSize; ++x)
    {
        const double older = sums[(static_cast<size_t> (slot) + x + 1) % ringSize];
        out[x] = static_cast<float> ((q[x] - older) / divisor);
    }
    if (haveAvx2)
        averagesOfSumsAvx2 (q, out, ringSize, count, n, divisor);
    else
        averagesOfSums (q, out, ringSize, count, n, divisor);

    // The ring keeps the last n + 1 sums, P[m] in slot m mod (n + 1).
    slot = static_cast<int32_t> ((static_cast<size_t> (slot) + count) % ringSize);
    for (size_t j = 0; j < ringSize; ++j)
        sums[(static_cast<size_t> (slot) + ringSize - j) % ringSize] = q[count - 1 - j];
    sum = q[count - 1];
}

void TrailingAverage::Running::start (float first)
{
    // Slot 0 keeps P[0] = 0; slot j = 1 .. n is read at step j - 1 as P[j - 1 - n].
    for (int32_t j = 1; j <= n; ++j)
        sums[static_cast<size_t> (j)] = static_cast<double> (j - 1 - n) * first;
    started = true;
}
} // namespace evenset
