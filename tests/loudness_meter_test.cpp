#include "engine/LoudnessMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using evenset::LoudnessMeter;

std::vector<float> sine (int numSamples, double sampleRate, double frequency = 997.0, float gain = 1.0f)
{
    std::vector<float> v ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        v[(size_t) i] = gain * (float) std::sin (2.0 * M_PI * frequency * i / sampleRate);
    return v;
}

// Feeds the signal in callbacks of the given size, on one or two channels.
void feed (LoudnessMeter& meter, const std::vector<float>& signal, int numChannels, int callbackSize)
{
    for (size_t at = 0; at < signal.size(); at += (size_t) callbackSize)
    {
        const int n = (int) std::min ((size_t) callbackSize, signal.size() - at);
        meter.process (signal.data() + at, signal.data() + at, numChannels, n);
    }
}

TEST (LoudnessMeter, FullScaleSineReadsMinus3LufsOnOneChannelAnd3LuMoreOnTwo)
{
    const double rate = 48000.0;
    for (int channels : { 1, 2 })
    {
        LoudnessMeter meter;
        meter.prepare (rate);
        EXPECT_EQ (4800, meter.blockSize);

        feed (meter, sine (4 * 4800, rate), channels, 512);
        const float expected = channels == 1 ? -3.01f : 0.0f;
        EXPECT_NEAR (expected, meter.momentary.load(), 0.01f) << channels << " channel(s)";
    }
}

TEST (LoudnessMeter, ShortTermRisesWhileTheRingFillsThenSettles)
{
    const double rate = 48000.0;
    LoudnessMeter meter;
    meter.prepare (rate);

    const auto block = sine (4800, rate, 997.0, 0.5f);
    // Steady momentary value of this sine on one channel.
    const float steady = -3.01f + 20.0f * std::log10 (0.5f);

    for (int k = 1; k <= 34; ++k)
    {
        feed (meter, block, 1, 480);
        const float expectedShortTerm = steady + 10.0f * std::log10 ((float) std::min (k, 30) / 30.0f);
        EXPECT_NEAR (expectedShortTerm, meter.shortTerm.load(), 0.02f) << "after " << k << " blocks";
        if (k >= 4)
        {
            EXPECT_NEAR (steady, meter.momentary.load(), 0.01f) << "after " << k << " blocks";
        }
    }
}

TEST (LoudnessMeter, ReadingsChangeExactlyWhenABlockCompletesEvenMidCallback)
{
    for (double rate : { 48000.0, 44100.0 })
    {
        LoudnessMeter meter;
        meter.prepare (rate);
        const int blockSize = (int) std::lround (rate * 0.1);
        EXPECT_EQ (blockSize, meter.blockSize);

        const auto signal = sine (blockSize + 100, rate);
        meter.process (signal.data(), nullptr, 1, blockSize - 1);
        EXPECT_EQ (-120.0f, meter.momentary.load());
        EXPECT_EQ (-120.0f, meter.shortTerm.load());

        // One callback that crosses the block end: the readings change inside it.
        meter.process (signal.data() + blockSize - 1, nullptr, 1, 50);
        EXPECT_GT (meter.momentary.load(), -20.0f) << rate;
        EXPECT_EQ (49, meter.count) << rate;
    }
}

TEST (LoudnessMeter, SilenceAndNoChannelsReadMinus120)
{
    const double rate = 48000.0;
    LoudnessMeter meter;
    meter.prepare (rate);

    feed (meter, std::vector<float> (10 * 4800, 0.0f), 2, 512);
    EXPECT_EQ (-120.0f, meter.momentary.load());
    EXPECT_EQ (-120.0f, meter.shortTerm.load());

    // Loud, then 4 blocks with no channel: momentary falls at once, short-term not yet.
    feed (meter, sine (30 * 4800, rate), 1, 512);
    ASSERT_GT (meter.shortTerm.load(), -10.0f);
    const std::vector<float> none (4 * 4800, 0.0f);
    feed (meter, none, 0, 512);
    EXPECT_EQ (-120.0f, meter.momentary.load());
    EXPECT_GT (meter.shortTerm.load(), -10.0f);

    feed (meter, std::vector<float> (26 * 4800, 0.0f), 0, 512);
    EXPECT_EQ (-120.0f, meter.shortTerm.load());
}

TEST (LoudnessMeter, PrepareResetsEverythingAndFiltersStartFromRest)
{
    const double rate = 48000.0;
    LoudnessMeter meter;
    meter.prepare (rate);
    feed (meter, sine (4 * 4800 + 123, rate), 2, 512);
    ASSERT_GT (meter.momentary.load(), -10.0f);

    meter.prepare (44100.0);
    EXPECT_EQ (-120.0f, meter.momentary.load());
    EXPECT_EQ (-120.0f, meter.shortTerm.load());
    EXPECT_EQ (0, meter.count);
    EXPECT_EQ (0.0, meter.sum);
    for (double v : meter.ring)
        EXPECT_EQ (0.0, v);
    for (auto* section : { &meter.shelf, &meter.highPass })
        for (int c = 0; c < 2; ++c)
            EXPECT_TRUE (section->s1[c] == 0.0 && section->s2[c] == 0.0);

    // The designed sections at 48 kHz are the tabulated K-weighting filters.
    meter.prepare (48000.0);
    EXPECT_NEAR (1.53512485958697, meter.shelf.b0, 1e-12);
    EXPECT_NEAR (-1.69065929318241, meter.shelf.a1, 1e-12);
    EXPECT_NEAR (-1.99004745483398, meter.highPass.a1, 1e-12);
    EXPECT_EQ (1.0, meter.highPass.b0);
    EXPECT_EQ (-2.0, meter.highPass.b1);
}

TEST (LoudnessMeter, FilterStepKeepsSeparateStateForEachChannel)
{
    LoudnessMeter::Section section;
    section.b0 = 0.5;
    section.b1 = 0.25;
    section.b2 = 0.125;
    section.a1 = -0.5;
    section.a2 = 0.25;

    // Impulse on channel 0 only; channel 1 sees zeros and must stay at rest.
    const double expected[] = { 0.5, 0.5, 0.25, 0.0 }; // y0=b0, y1=b1-a1*y0, y2=b2-a1*y1-a2*y0, ...
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_DOUBLE_EQ (expected[i], LoudnessMeter::filterStep (section, 0, i == 0 ? 1.0 : 0.0)) << i;
        EXPECT_EQ (0.0, LoudnessMeter::filterStep (section, 1, 0.0));
    }
}
} // namespace

// At a rate whose Nyquist frequency lies below the K-weighting shelf's corner the meter
// still reads a tone: about -4 LUFS for a full-scale 200 Hz sine, as at 48 kHz
// (up to 2 dB more at the lowest rates, where the high-pass section gains that much).
TEST (LoudnessMeter, LowSampleRatesReadTheirSound)
{
    for (double rate : { 48000.0, 3300.0, 2000.0, 1000.0 })
    {
        LoudnessMeter meter;
        meter.prepare (rate);
        feed (meter, sine (40 * meter.blockSize, rate, 200.0), 1, 256);
        for (float reading : { meter.momentary.load(), meter.shortTerm.load() })
        {
            EXPECT_GT (reading, -4.2f) << rate;
            EXPECT_LT (reading, -1.8f) << rate;
        }
    }
}
