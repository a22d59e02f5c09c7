#include "engine/IntegerConverter.h"

#include <algorithm>
#include <cmath>

namespace evenset
{
IntegerConverter::IntegerConverter (int channelCount, int bits, bool dither, int maxBlockLength)
    : numChannels (std::max (channelCount, 0)),
      blockLength (std::max (maxBlockLength, 0)),
      ditherOn (dither),
      scale (std::pow (2.0, bits - 1)),
      maxValue ((int64_t) scale - 1),
      minValue (-(int64_t) scale),
      justify ((int64_t) 1 << (32 - std::min (bits, 32))),
      data ((size_t) numChannels * (size_t) blockLength),
      channels ((size_t) numChannels + 1, nullptr),
      split (numChannels > 1 ? (numChannels + 1) / 2 : numChannels)
{
    for (int ch = 0; ch < numChannels; ++ch)
        channels[(size_t) ch] = data.data() + (size_t) ch * (size_t) blockLength;

    if (split < numChannels)
        helper = std::make_unique<BlockWorker> ([this] (int, int) {
            for (int ch = split; ch < numChannels; ++ch)
                convertChannel (ch, helperNoise);
            return true;
        });
}

const int** IntegerConverter::convert (const float* const* samples, const float* blockGains, int n)
{
    in = samples;
    gains = blockGains;
    count = std::clamp (n, 0, blockLength);

    if (helper != nullptr)
    {
        helperNoise = noise;
        if (ditherOn)
        {
            int64_t steps = 0;
            for (int ch = 0; ch < split; ++ch)
                steps += 2 * countDithered (ch);
            helperNoise.jump ((uint64_t) steps);
        }
        helper->submit (0, count);
    }

    for (int ch = 0; ch < split; ++ch)
        convertChannel (ch, noise);

    if (helper != nullptr)
    {
        helper->waitUntilIdle();
        noise = helperNoise;
    }
    return channels.data();
}

// NaN counts as a changed gain and as a sample that is not silence.
int64_t IntegerConverter::countDithered (int ch) const
{
    const float* x = in[ch];
    int64_t dithered = 0;
    for (int i = 0; i < count; ++i)
        dithered += (! (gains[i] == 1.0f) && ! (x[i] == 0.0f)) ? 1 : 0;
    return dithered;
}

void IntegerConverter::convertChannel (int ch, Xorshift32& shared)
{
    // A local generator: the output may alias its state, and the two threads' states
    // share a cache line.
    Xorshift32 generator = shared;
    const float* x = in[ch];
    int* out = data.data() + (size_t) ch * (size_t) blockLength;

    for (int i = 0; i < count; ++i)
    {
        double v = (double) x[i] * scale;

        if (ditherOn && ! (gains[i] == 1.0f) && ! (x[i] == 0.0f))
        {
            const float a = generator.next();
            const float b = generator.next();
            v += (double) (a - b);
        }

        out[i] = (int) (roundAndClamp (v) * justify);
    }
    shared = generator;
}

// llround (halves away from zero) clamped to the output's range, without a library
// call per sample: the part below the whole number decides exactly.
int64_t IntegerConverter::roundAndClamp (double v) const noexcept
{
    if (! (v > (double) minValue - 1.0)) // NaN as well, which llround turns into its minimum
        return minValue;
    if (v >= (double) maxValue + 1.0)
        return maxValue;

    const auto whole = (int64_t) v; // towards zero
    const double below = v - (double) whole;
    return std::clamp (whole + (int64_t) (below >= 0.5) - (int64_t) (below <= -0.5), minValue, maxValue);
}
} // namespace evenset
