#include "engine/TrailingAverage.h"

#include <algorithm>

namespace evenset
{
std::vector<float> TrailingAverage::apply (const std::vector<float>& values) const
{
    std::vector<float> out (count, 0.0f);
    Running running (n);
    const auto available = std::min<uint64_t> (count, values.size());
    for (uint64_t i = 0; i < available; ++i)
        out[i] = running.next (values[i]);
    return out;
}

TrailingAverage::Running::Running (int32_t windowN)
    : n (std::max (windowN, 0)), sums (static_cast<size_t> (n) + 1, 0.0),
      divisor (static_cast<double> (n) + 1.0)
{
}

void TrailingAverage::Running::start (float first)
{
    // Slot 0 keeps P[0] = 0; slot j = 1 .. n is read at step j - 1 as P[j - 1 - n].
    for (int32_t j = 1; j <= n; ++j)
        sums[static_cast<size_t> (j)] = static_cast<double> (j - 1 - n) * first;
    started = true;
}
} // namespace evenset
