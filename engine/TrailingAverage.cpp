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

void TrailingAverage::Running::start (float first)
{
    // Slot 0 keeps P[0] = 0; slot j = 1 .. n is read at step j - 1 as P[j - 1 - n].
    for (int32_t j = 1; j <= n; ++j)
        sums[static_cast<size_t> (j)] = static_cast<double> (j - 1 - n) * first;
    started = true;
}
} // namespace evenset
