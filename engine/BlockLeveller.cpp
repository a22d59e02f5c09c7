#include "engine/BlockLeveller.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <algorithm>

namespace evenset
{
BlockLeveller::BlockLeveller (GainSource gainsOfSamples, int channelCount, bool integerOutput, int outputBits, bool dither,
                              int maxBlockLength, int numParts, ConversionKernel conversionKernel, bool watch)
    : gainSource (std::move (gainsOfSamples)),
      numChannels (std::max (channelCount, 0)),
      integers (integerOutput),
      ditherOn (integerOutput && dither),
      bits (std::clamp (outputBits, 8, 32)),
      blockLength (std::max (maxBlockLength, 0)),
      kernel (conversionKernel),
      gains ((size_t) blockLength),
      parts ((size_t) std::max (numParts, 1))
{
    for (int b = 0; integers && b < 2; ++b)
    {
        data[b].resize ((size_t) numChannels * (size_t) blockLength);
        channels[b].assign ((size_t) numChannels + 1, nullptr);
        for (int ch = 0; ch < numChannels; ++ch)
            channels[b][(size_t) ch] = data[b].data() + (size_t) ch * (size_t) blockLength;
    }

    for (auto& part : parts)
    {
        part.dithered.assign ((size_t) numChannels, 0);
        // Three more values than can be drawn: the conversion reads four at a time.
        part.noise.resize (ditherOn ? (size_t) blockLength + 3 : 0);
    }

    for (int p = 1; p < (int) parts.size(); ++p)
        helpers.push_back (std::make_unique<BlockWorker> ([this, p] (int phase, int) {
            run ((Phase) phase, p);
            return true;
        }, watch));
}

const int** BlockLeveller::level (float* const* samples, int64_t pos, int n)
{
    in = samples;
    start = pos;
    const int count = std::clamp (n, 0, blockLength);
    const auto numParts = (int64_t) parts.size();
    for (int64_t p = 0; p < numParts; ++p)
    {
        // Every part but the last starts and ends on whole groups of eight.
        parts[(size_t) p].begin = (int) ((count * p / numParts) & ~7);
        parts[(size_t) p].end = p + 1 < numParts ? (int) ((count * (p + 1) / numParts) & ~7) : count;
    }

    const auto allParts = [this] (Phase phase) {
        for (auto& helper : helpers)
            helper->submit (phase, 0);
        run (phase, 0);
        for (auto& helper : helpers)
            helper->waitUntilIdle();
    };

    allParts (levelPhase);
    if (! integers)
        return nullptr;

    output ^= 1;
    allParts (convertPhase);

    int64_t steps = 0;
    for (const auto& part : parts)
        for (int dithered : part.dithered)
            steps += 2 * (int64_t) dithered;
    noise.jump ((uint64_t) steps);
    return channels[output].data();
}

void BlockLeveller::run (Phase phase, int part)
{
    if (phase == levelPhase)
        levelPart (parts[(size_t) part]);
    else
        convertPart (part);
}

void BlockLeveller::levelPart (Part& part)
{
    const int n = part.end - part.begin;
    std::fill (part.dithered.begin(), part.dithered.end(), 0);
    if (n <= 0)
        return;

    float* g = gains.data() + part.begin;
    gainSource (g, n, start + part.begin);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        juce::FloatVectorOperations::multiply (in[ch] + part.begin, g, n);
        if (ditherOn)
            part.dithered[(size_t) ch] = countDithered (in[ch] + part.begin, g, n, kernel);
    }
}

void BlockLeveller::convertPart (int p)
{
    auto& part = parts[(size_t) p];
    const int n = part.end - part.begin;

    // The noise of this part of a channel starts after that of every earlier channel
    // of the block and of the channel's earlier parts.
    int64_t earlierChannels = 0;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        int64_t before = earlierChannels;
        for (int q = 0; q < (int) parts.size(); ++q)
        {
            const auto dithered = parts[(size_t) q].dithered[(size_t) ch];
            before += q < p ? dithered : 0;
            earlierChannels += dithered;
        }
        if (n <= 0)
            continue;

        if (ditherOn)
        {
            Xorshift32 generator = noise;
            generator.jump (2 * (uint64_t) before);
            drawTriangularNoise (generator, part.noise.data(), part.dithered[(size_t) ch], kernel);
        }
        quantize (in[ch] + part.begin, gains.data() + part.begin, ditherOn ? part.noise.data() : nullptr, n, bits,
                  data[output].data() + (size_t) ch * (size_t) blockLength + part.begin, kernel);
    }
}
} // namespace evenset
