#pragma once

#include <cstdint>
#include <vector>

namespace evenset
{
// Moving average over the last n + 1 values by prefix sums; the first value stands in
// for the values before the start, so out[0] is v[0].
struct TrailingAverage
{
    uint64_t count = 0; // number of values
    int32_t n = 0;      // the window holds n + 1 values

    // Maps count values to their trailing averages.
    std::vector<float> apply (const std::vector<float>& values) const;

    // The same average fed one value at a time, for passes that cannot keep the whole
    // series: next (v[i]) returns out[i]. Keeps only the last n + 1 prefix sums.
    class Running
    {
    public:
        explicit Running (int32_t n);
        float next (float value);

    private:
        int32_t n;
        std::vector<double> sums; // prefix sums P[i-n .. i], ring indexed by i mod (n + 1)
        double sum = 0.0;         // P[i]
        float first = 0.0f;
        uint64_t index = 0;       // i
        int32_t slot = 0;         // i mod (n + 1)
    };
};
} // namespace evenset
