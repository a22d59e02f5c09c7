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
    : n (std::max (windowN, 0)), sums (static_cast<size_t> (n) + 1, 0.0)
{
}

float TrailingAverage::Running::next (float value)
{
    // out[i] = (P[i+1] - P[max(i-n, 0)] + pad * v[0]) / (n + 1), pad = n - i while i < n.
    // P[m] lives in slot m mod (n + 1), so the slot of P[i-n] is the one P[i+1] takes.
    if (index == 0)
        first = value;

    if (++slot > n)
        slot = 0;

    double older = 0.0; // P[0]
    double pad = 0.0;
    if (index >= static_cast<uint64_t> (n))
        older = sums[static_cast<size_t> (slot)];
    else
        pad = static_cast<double> (static_cast<uint64_t> (n) - index);

    sum += value;
    sums[static_cast<size_t> (slot)] = sum;
    ++index;
    return static_cast<float> ((sum - older + pad * first) / (static_cast<double> (n) + 1.0));
}
} // namespace evenset
