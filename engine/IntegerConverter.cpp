/*
 * The constructor allocates two output buffers of blockLength samples per channel, each with a
 * pointer list that ends in a null entry, and for two or more channels a worker for the upper
 * channels. convert first counts every channel's dithered samples. Then the helper's generator can
 * skip the first half's steps before both halves run. After the wait, the main generator takes the
 * helper's state.
 */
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
      ditheredCounts ((size_t) numChannels, 0),
      split (numChannels > 1 ? (numChannels + 1) / 2 : numChannels)
{
    for (int b = 0; b < 2; ++b)
    {
        data[b].resize ((size_t) numChannels * (size_t) blockLength);
        // The extra entry stays null and ends the list.
        channels[b].assign ((size_t) numChannels + 1, nullptr);
        for (int ch = 0; ch < numChannels; ++ch)
            channels[b][(size_t) ch] = data[b].data() + (size_t) ch * (size_t) blockLength;
    }

    // Three more values than can be drawn: the conversion reads four at a time.
    for (auto& values : drawnNoise)
        values.resize (ditherOn ? (size_t) blockLength + 3 : 0);

    if (split < numChannels)
        helper = std::make_unique<BlockWorker> ([this] (int, int) {
            for (int ch = split; ch < numChannels; ++ch)
                convertChannel (ch, helperNoise, drawnNoise[1]);
            return true;
        });
}

const int** IntegerConverter::convert (const float* const* samples, const float* blockGains, int n)
{
    in = samples;
    gains = blockGains;
    // The count is held to the buffers' size.
    count = std::clamp (n, 0, blockLength);
    // Alternating buffers keeps the block returned by the previous call intact during this one.
    output ^= 1;

    for (int ch = 0; ch < numChannels; ++ch)
        ditheredCounts[(size_t) ch] = ditherOn ? countDithered (in[ch], gains, count, kernel) : 0;

    if (helper != nullptr)
    {
        int64_t firstHalfSteps = 0;
        for (int ch = 0; ch < split; ++ch)
            firstHalfSteps += 2 * (int64_t) ditheredCounts[(size_t) ch];
        // First-half channels with 100 and 90 dithered samples make the helper skip 380 steps, two
        // per sample.
        helperNoise = noise;
        helperNoise.jump ((uint64_t) firstHalfSteps);
        helper->submit (0, count);
    }

    for (int ch = 0; ch < split; ++ch)
        convertChannel (ch, noise, drawnNoise[0]);

    if (helper != nullptr)
    {
        helper->waitUntilIdle();
        // The helper's generator has passed every channel's steps, so the next block continues one
        // sequence.
        noise = helperNoise;
    }
    return channels[output].data();
}

void IntegerConverter::convertChannel (int ch, Xorshift32& generator, std::vector<float>& drawn)
{
    // The channel's noise values in one go: far faster than step by step.
    if (ditherOn)
        drawTriangularNoise (generator, drawn.data(), ditheredCounts[(size_t) ch], kernel);

    quantize (in[ch], gains, ditherOn ? drawn.data() : nullptr, count, bits,
              data[output].data() + (size_t) ch * (size_t) blockLength, kernel);
}
} // namespace evenset
