/*
 * Levels a block in place by the part's gains and, for integer output, quantizes each channel into
 * a buffer of its own, handing back a list of channel pointers. applyGains records the block and
 * each channel's dithered-sample count. toIntegers then draws noise from those counts, so the two
 * must be called in that order for the same block. level pairs them with a generator kept here.
 */
#include "engine/BlockLeveller.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <algorithm>

namespace evenset
{
BlockLeveller::BlockLeveller (GainSource gainsOfSamples, int channelCount, bool integerOutput, int outputBits, bool dither,
                              int maxBlockLength, ConversionKernel conversionKernel)
    : gainSource (std::move (gainsOfSamples)),
      numChannels (std::max (channelCount, 0)),
      integers (integerOutput),
      ditherOn (integerOutput && dither),
      bits (std::clamp (outputBits, 8, 32)),
      blockLength (std::max (maxBlockLength, 0)),
      kernel (conversionKernel),
      gains ((size_t) blockLength),
      dithered ((size_t) numChannels, 0),
      // Fifteen more values than can be drawn: the conversion reads sixteen at a time.
      noise (ditherOn ? (size_t) blockLength + 15 : 0)
{
    // Only integer output needs buffers; the pointer list has one extra entry, left null, to end
    // it.
    if (integers)
    {
        data.resize ((size_t) numChannels * (size_t) blockLength);
        channels.assign ((size_t) numChannels + 1, nullptr);
        for (int ch = 0; ch < numChannels; ++ch)
            channels[(size_t) ch] = data.data() + (size_t) ch * (size_t) blockLength;
    }
}

uint64_t BlockLeveller::applyGains (float* const* samples, int64_t pos, int n)
{
    in = samples;
    count = std::clamp (n, 0, blockLength);
    std::fill (dithered.begin(), dithered.end(), 0);
    if (count == 0)
        return 0;

    gainSource (gains.data(), count, pos);
    uint64_t steps = 0;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        // With dither, the gains are applied while counting the samples that take noise.
        dithered[(size_t) ch] = ditherOn ? levelAndCount (in[ch], gains.data(), count, kernel) : 0;
        if (! ditherOn)
            juce::FloatVectorOperations::multiply (in[ch], gains.data(), count);
        // Each dithered sample takes two generator steps, so a channel with 100 dithered samples
        // adds 200.
        steps += 2 * (uint64_t) dithered[(size_t) ch];
    }
    return steps;
}

const int** BlockLeveller::toIntegers (Xorshift32 generator)
{
    if (! integers)
        return nullptr;

    // Each channel's noise follows that of the channels before it.
    for (int ch = 0; ch < numChannels && count > 0; ++ch)
    {
        if (ditherOn)
            drawTriangularNoise (generator, noise.data(), dithered[(size_t) ch], kernel);
        quantize (in[ch], gains.data(), ditherOn ? noise.data() : nullptr, count, bits,
                  data.data() + (size_t) ch * (size_t) blockLength, kernel);
    }
    return channels.data();
}

const int** BlockLeveller::level (float* const* samples, int64_t pos, int n)
{
    const auto steps = applyGains (samples, pos, n);
    // The block is converted from where ownNoise stands, then ownNoise jumps past the steps it
    // took, ready for the next block.
    const int** out = toIntegers (ownNoise);
    ownNoise.jump (steps);
    return out;
}
} // namespace evenset
