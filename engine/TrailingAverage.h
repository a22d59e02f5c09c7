#pragma once

#include <cstddef>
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

    // The same average over a series that arrives a block at a time, for passes that
    // cannot keep the whole series. Keeps only the last n + 1 prefix sums.
    class Running
    {
    public:
        explicit Running (int32_t n);

        // The averages of the next count values (out may be in): out[i] = (P[i+1] -
        // P[max(i-n, 0)] + pad * v[0]) / (n + 1), pad = n - i while i < n. The ring holds
        // P[m] in slot m mod (n + 1); before the start it holds m * v[0] for m = -n .. -1,
        // which makes P[i+1] - P[i-n] the same sum as P[i+1] + pad * v[0] (both exact in
        // double but for the one rounding of the sum).
        void process (const float* in, float* out, size_t count)
        {
            if (count == 0)
                return;
            if (! started)
                start (in[0]);
            if (count > 2 * static_cast<size_t> (n) + 2 && exactSums (in, count))
            {
                processExact (in, out, count);
                return;
            }
            processInOrder (in, out, count);
        }

        // process over count ones whose averages are not wanted, when the last n + 1
        // values were 1 as well, so that every average is 1.
        void passOverOnes (int64_t count);

    private:
        void start (float first);

        // Whether every prefix sum of this block is exact in double, so that the order of
        // the additions does not change a bit: the sum so far and every value are 0 or
        // at least 2^-5, so multiples of 2^-28, and the sums stay below 2^24.
        bool exactSums (const float* in, size_t count) const;

        // The same as processInOrder when exactSums holds: the prefix sums in two chains
        // side by side, the averages then in a loop without a chain.
        void processExact (const float* in, float* out, size_t count);

        void processInOrder (const float* in, float* out, size_t count)
        {
            int32_t s = slot; // locals, so that the loop keeps them in registers
            double total = sum;
            double* ring = sums.data();
            for (size_t x = 0; x < count; ++x)
            {
                if (++s > n)
                    s = 0;
                const double older = ring[s];
                total += in[x];
                ring[s] = total;
                out[x] = static_cast<float> ((total - older) / divisor);
            }
            slot = s;
            sum = total;
        }

        int32_t n;
        std::vector<double> sums; // prefix sums P[i-n .. i], ring indexed by i mod (n + 1)
        double sum = 0.0;         // P[i]
        double divisor;           // n + 1
        int32_t slot = 0;         // i mod (n + 1)
        bool started = false;
        std::vector<double> prefix; // processExact's prefix sums of a block
    };
};
} // namespace evenset
