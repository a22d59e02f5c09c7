#include "engine/IntegerConverter.h"

#include <algorithm>

namespace evenset
{
IntegerConverter::IntegerConverter (int channelCount, int outputBits, bool dither, int maxBlockLength)
    : numChannels (std::max (channelCount, 0)),
      blockLength (std::max (maxBlockLength, 0)),
      ditherOn (dither),
      bits (std::clamp (outputBits, 8, 32)),
      kernel (fastestConversionKernel()),
      // Three more values than can be drawn: the conversion reads four at a time.
      drawnNoise (ditherOn ? (size_t) blockLength + 3 : 0)
{
    for (int b = 0; b < 2; ++b)
    {
        data[b].resize ((size_t) numChannels * (size_t) blockLength);
        channels[b].assign ((size_t) numChannels + 1, nullptr);
        for (int ch = 0; ch < numChannels; ++ch)
            channels[b][(size_t) ch] = data[b].data() + (size_t) ch * (size_t) blockLength;
    }
}

const int** IntegerConverter::convert (const float* const* samples, const float* gains, int n)
{
    n = std::clamp (n, 0, blockLength);
    output ^= 1;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        // The channel's noise values in one go: far faster than step by step.
        if (ditherOn)
            drawTriangularNoise (noise, drawnNoise.data(), countDithered (samples[ch], gains, n, kernel), kernel);

        quantize (samples[ch], gains, ditherOn ? drawnNoise.data() : nullptr, n, bits,
                  data[output].data() + (size_t) ch * (size_t) blockLength, kernel);
    }
    return channels[output].data();
}
} // namespace evenset
