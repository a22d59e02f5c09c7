#pragma once

#include <cstddef>

namespace evenset
{
// Folds valueOf (0) .. valueOf (n - 1) with combine, in four independent accumulators so
// that a long series is not one chain of dependent steps. Each accumulator starts at
// start, so start must be neutral for combine (0 for a sum, any member of the series or
// a bound for a largest or smallest value). For max and min the result is exactly that
// of a single pass; a sum may differ from one in the last bits. The plan builder's
// passes over every 32-sample step use it: written as single chains, they made a
// three-hour plan 40 to 50 ms slower at 44.1 kHz and about 200 ms slower at 192 kHz.
template <typename T, typename ValueOf, typename Combine>
T combineFourWays (size_t n, T start, ValueOf valueOf, Combine combine)
{
    T a = start, b = start, c = start, d = start;
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        a = combine (a, valueOf (i));
        b = combine (b, valueOf (i + 1));
        c = combine (c, valueOf (i + 2));
        d = combine (d, valueOf (i + 3));
    }
    for (; i < n; ++i)
        a = combine (a, valueOf (i));
    return combine (combine (a, b), combine (c, d));
}
} // namespace evenset
