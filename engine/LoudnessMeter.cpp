/*
 * prepare must run before process: it designs the shelf and high-pass for the rate and sets
 * blockSize. process feeds each sample of up to two channels through the shelf, then the
 * high-pass, each section keeping its own per-channel state. The squared outputs of all metered
 * channels are added into sum. Every blockSize samples, completeBlock pushes the block's mean
 * square into the ring and republishes both readings.
 */
#include "engine/LoudnessMeter.h"

#include "engine/Biquad.h"
#include "engine/LoudnessMeasures.h"

#include <algorithm>
#include <cmath>

namespace evenset
{
namespace
{
void copyCoefficients (const Biquad& from, LoudnessMeter::Section& to)
{
    to.b0 = from.b0;
    to.b1 = from.b1;
    to.b2 = from.b2;
    to.a1 = from.a1;
    to.a2 = from.a2;
}
} // namespace

void LoudnessMeter::prepare (double sampleRate)
{
    Biquad designedShelf, designedHighPass;
    designKWeighting (sampleRate, designedShelf, designedHighPass);
    copyCoefficients (designedShelf, shelf);
    copyCoefficients (designedHighPass, highPass);
    // For example, 48000 Hz gives 4800 samples. The floor of 1 keeps a tiny rate from giving a
    // zero block size, which count would never match.
    blockSize = std::max (1, (int) std::lround (sampleRate * 0.1));
    reset();
}

void LoudnessMeter::reset()
{
    for (auto* section : { &shelf, &highPass })
    {
        for (int c = 0; c < 2; ++c)
        {
            section->s1[c] = 0.0;
            section->s2[c] = 0.0;
        }
    }

    ring.fill (0.0);
    sum = 0.0;
    count = 0;
    momentary.exchange (-120.0f);
    shortTerm.exchange (-120.0f);
}

double LoudnessMeter::filterStep (Section& s, int c, double x) noexcept
{
    const double y = s.b0 * x + s.s1[c];
    s.s1[c] = s.b1 * x - s.a1 * y + s.s2[c];
    s.s2[c] = s.b2 * x - s.a2 * y;
    return y;
}

void LoudnessMeter::process (const float* channel0, const float* channel1, int numChannels, int numSamples)
{
    const int metered = std::min (numChannels, 2);
    const float* channels[2] = { channel0, channel1 };

    for (int i = 0; i < numSamples; ++i)
    {
        for (int c = 0; c < metered; ++c)
        {
            const double x = (double) channels[c][i];
            const double z = filterStep (highPass, c, filterStep (shelf, c, x));
            sum += z * z;
        }

        if (++count == blockSize)
            completeBlock();
    }
}

void LoudnessMeter::completeBlock()
{
    // The ring shifts left by one, so the newest block is always last. It starts zeroed, so the
    // short-term reading runs low until 30 blocks have passed.
    std::copy (ring.begin() + 1, ring.end(), ring.begin());
    ring[ringSize - 1] = sum / blockSize;
    sum = 0.0;
    count = 0;

    double recent = 0.0;
    for (int k = ringSize - momentaryBlocks; k < ringSize; ++k)
        recent += ring[(size_t) k];

    double all = 0.0;
    for (double v : ring)
        all += v;

    momentary.exchange (meanSquareToLufs (recent * 0.25));
    shortTerm.exchange (meanSquareToLufs (all / ringSize));
}
} // namespace evenset
