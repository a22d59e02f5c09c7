/*
 * Scales each float sample to the target bit depth and, when dither is on, adds the difference of
 * two generator draws. It then rounds, clamps and shifts the result to the top of a 32-bit int.
 */
#include "support/PlainConversion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace evenset::fixtures
{
std::vector<std::vector<int>> OnePass::convert (const std::vector<std::vector<float>>& x, const std::vector<float>& g)
{
    const double scale = std::pow (2.0, bits - 1);
    const auto maxValue = (int64_t) scale - 1, minValue = -(int64_t) scale;
    // For bits = 24 justify is 256, so 24-bit full scale lands at the top of a 32-bit int.
    const int64_t justify = (int64_t) 1 << (32 - std::min (bits, 32));
    std::vector<std::vector<int>> out;
    for (const auto& channel : x)
    {
        out.emplace_back();
        for (size_t i = 0; i < g.size(); ++i)
        {
            double v = (double) channel[i] * scale;
            // There is no noise where the gain is exactly 1 or the sample is exactly zero, and the
            // generator is not advanced for those samples.
            if (dither && g[i] != 1.0f && channel[i] != 0.0f)
            {
                const float a = noise.next();
                const float b = noise.next();
                v += (double) (a - b);
            }
            int64_t r = minValue;
            if (! std::isnan (v))
                r = std::clamp ((int64_t) std::llround (std::clamp (v, (double) minValue - 1.0, (double) maxValue + 1.0)),
                                minValue, maxValue);
            out.back().push_back ((int) (r * justify));
        }
    }
    return out;
}
} // namespace evenset::fixtures
