#include "engine/BlockLeveller.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <algorithm>

namespace evenset
{
BlockLeveller::BlockLeveller (GainSource gainSource, int channelCount, bool integerOutput, int outputBits, bool dither,
                              int maxBlockLength)
    : gainsOf (std::move (gainSource)),
      numChannels (std::max (channelCount, 0)),
      integers (integerOutput),
      ditherOn (integerOutput && dither),
      bits (std::clamp (outputBits, 8, 32)),
      blockLength (std::max (maxBlockLength, 0)),
      kernel (fastestConversionKernel()),
      gains ((size_t) blockLength),
      helper ([this] (int phase, int) {
          run ((Phase) phase, halves[1]);
          return true;
      })
{
    for (int b = 0; integers && b < 2; ++b)
    {
        data[b].resize ((size_t) numChannels * (size_t) blockLength);
        channels[b].assign ((size_t) numChannels + 1, nullptr);
        for (int ch = 0; ch < numChannels; ++ch)
            channels[b][(size_t) ch] = data[b].data() + (size_t) ch * (size_t) blockLength;
    }

    for (auto& half : halves)
    {
        half.dithered.assign ((size_t) numChannels, 0);
        // Three more values than can be drawn: the conversion reads four at a time.
        half.noise.resize (ditherOn ? (size_t) blockLength + 3 : 0);
    }
}

const int** BlockLeveller::level (float* const* samples, int64_t pos, int n)
{
    in = samples;
    start = pos;
    const int count = std::clamp (n, 0, blockLength);
    const int middle = (count / 2) & ~7; // the first half in whole groups of eight
    halves[0].begin = 0;
    halves[0].end = halves[1].begin = middle;
    halves[1].end = count;

    helper.submit (levelPhase, 0);
    run (levelPhase, halves[0]);
    helper.waitUntilIdle();

    if (! integers)
        return nullptr;

    output ^= 1;
    helper.submit (convertPhase, 0);
    run (convertPhase, halves[0]);
    helper.waitUntilIdle();

    int64_t steps = 0;
    for (const auto& half : halves)
        for (int dithered : half.dithered)
            steps += 2 * (int64_t) dithered;
    noise.jump ((uint64_t) steps);
    return channels[output].data();
}

void BlockLeveller::run (Phase phase, Half& half)
{
    if (phase == levelPhase)
        levelHalf (half);
    else
        convertHalf (half);
}

void BlockLeveller::levelHalf (Half& half)
{
    const int n = half.end - half.begin;
    std::fill (half.dithered.begin(), half.dithered.end(), 0);
    if (n <= 0)
        return;

    float* g = gains.data() + half.begin;
    gainsOf (g, n, start + half.begin);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        juce::FloatVectorOperations::multiply (in[ch] + half.begin, g, n);
        if (ditherOn)
            half.dithered[(size_t) ch] = countDithered (in[ch] + half.begin, g, n, kernel);
    }
}

void BlockLeveller::convertHalf (Half& half)
{
    const int n = half.end - half.begin;
    const bool second = &half == &halves[1];

    // The noise of this half of a channel starts after that of every earlier channel of
    // the block and, for the second half, after that of the channel's first half.
    int64_t earlierChannels = 0;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const int64_t before = earlierChannels + (second ? halves[0].dithered[(size_t) ch] : 0);
        earlierChannels += halves[0].dithered[(size_t) ch] + halves[1].dithered[(size_t) ch];
        if (n <= 0)
            continue;

        if (ditherOn)
        {
            Xorshift32 generator = noise;
            generator.jump (2 * (uint64_t) before);
            drawTriangularNoise (generator, half.noise.data(), half.dithered[(size_t) ch], kernel);
        }
        quantize (in[ch] + half.begin, gains.data() + half.begin, ditherOn ? half.noise.data() : nullptr, n, bits,
                  data[output].data() + (size_t) ch * (size_t) blockLength + half.begin, kernel);
    }
}
} // namespace evenset
