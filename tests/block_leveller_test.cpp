#include "engine/BlockLeveller.h"
#include "engine/ConversionKernels.h"
#include "engine/Xorshift32.h"
#include "support/PlainConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using evenset::ConversionKernel;
using evenset::BlockLeveller;
using evenset::Xorshift32;

// The first states and values from the fixed seed, worked out by hand from
// x ^= x << 13; x ^= x >> 17; x ^= x << 5 on 32 bits, value = float (x) x 2^-32: every
// export's dither depends on this sequence staying the same.
TEST (Xorshift32, FirstStepsFromTheSeed)
{
    const std::pair<uint32_t, float> expected[] = {
        { 0x510c4619u, 0x1.443118p-2f }, { 0xe02e553eu, 0x1.c05caap-1f }, { 0x7bb98f3au, 0x1.eee63cp-2f },
        { 0x0183a8b5u, 0x1.83a8b4p-8f }, { 0xe6336d1fu, 0x1.cc66dap-1f }, { 0xf989d237u, 0x1.f313a4p-1f },
        { 0xba2529d0u, 0x1.744a54p-1f }, { 0xfcfbedbfu, 0x1.f9f7dcp-1f },
    };
    Xorshift32 generator;
    EXPECT_EQ (generator.state, 0x9e3779b9u);
    for (const auto& [state, value] : expected)
    {
        EXPECT_EQ (generator.next(), value);
        EXPECT_EQ (generator.state, state);
    }
}

// The first dithered samples of an export, worked out by hand: 16-bit output, samples
// levelled to 8192.5 steps, noise a - b of two generator steps per changed sample
// (-0.559, +0.477, -0.076, -0.261, -0.049 from the seed), none at unity gain or on
// silence, the first channel before the second.
TEST (BlockLeveller, FirstDitheredSamplesFromTheSeed)
{
    const float x = 16385.0f / 65536.0f; // 8192.5 steps of 16 bits
    const std::vector<float> gains { 0.5f, 1.0f, 0.5f, 0.5f };
    std::vector<float> first { 2 * x, x, 0.0f, 2 * x }, second { 2 * x, x, 2 * x, 2 * x };
    float* in[] = { first.data(), second.data() };

    BlockLeveller leveller ([&] (float* out, int n, int64_t start) { std::copy_n (gains.begin() + start, n, out); }, 2, true, 16,
                            true, 4);
    const int** out = leveller.level (in, 0, 4);
    const int expectedFirst[] = { 8192, 8193, 0, 8193 }, expectedSecond[] = { 8192, 8193, 8192, 8192 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (out[0][i], expectedFirst[i] * 65536) << "first channel, sample " << i;
        EXPECT_EQ (out[1][i], expectedSecond[i] * 65536) << "second channel, sample " << i;
    }
}

TEST (Xorshift32, AJumpLandsWhereThatManyStepsDo)
{
    for (uint32_t start : { Xorshift32::seed, 1u, 0x80000000u, 0xdeadbeefu })
        for (uint64_t steps : { 0ull, 1ull, 2ull, 31ull, 32ull, 33ull, 1000ull, 131072ull, (1ull << 20) + 7 })
        {
            Xorshift32 walked { start }, jumped { start };
            for (uint64_t i = 0; i < steps; ++i)
                walked.next();
            jumped.jump (steps);
            EXPECT_EQ (jumped.state, walked.state) << "from " << start << ", " << steps << " steps";
        }
}

namespace
{
using evenset::fixtures::OnePass;

// A block of levelled samples: stretches at unity gain, digital silence, changed
// samples, and the odd NaN, infinity and overload.
void makeBlock (std::mt19937& random, int numChannels, int n, std::vector<std::vector<float>>& x, std::vector<float>& g)
{
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f), gain (0.3f, 1.5f);
    std::uniform_int_distribution<int> kind (0, 99);
    g.assign ((size_t) n, 1.0f);
    int unityLeft = 0;
    for (auto& v : g)
    {
        if (unityLeft > 0)
            --unityLeft;
        else if (kind (random) < 2)
            unityLeft = 500;
        else
            v = kind (random) == 0 ? std::numeric_limits<float>::quiet_NaN() : gain (random);
    }

    x.assign ((size_t) numChannels, {});
    for (auto& channel : x)
        for (int i = 0; i < n; ++i)
        {
            const int k = kind (random);
            channel.push_back (k < 10 ? 0.0f
                               : k == 10 ? std::numeric_limits<float>::quiet_NaN()
                               : k == 11 ? std::numeric_limits<float>::infinity()
                               : k == 12 ? -4.0f
                               : k == 13 ? 1.0f
                                         : sample (random));
        }
}
} // namespace

// Blocks are levelled in place, and converted as one pass through the channels would,
// whether one leveller takes them all or several take turns, as the export's levelling
// threads do: each levels its block before the blocks ahead of it are converted, and
// converts it with the generator handed on from the block before, one jump ahead.
// Float output is levelled only. Short and empty blocks are among them.
TEST (BlockLeveller, SameSamplesAsOnePassThroughTheChannelsInOrder)
{
    struct Case
    {
        int channels, bits;
        bool integers, dither;
    };
    const Case cases[] = { { 1, 16, true, true },  { 2, 16, true, true },   { 2, 24, true, true }, { 3, 24, true, true },
                           { 6, 16, true, true },  { 2, 32, true, false },  { 5, 8, true, true },  { 2, 32, false, false } };
    std::mt19937 random (3);
    for (int turns : { 1, 2, 3 })
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, " << c.bits << " bits" << (c.integers ? "" : " float") << ", "
                                         << turns << " levellers");
        constexpr int maxBlock = 4096;
        const int lengths[] = { maxBlock, 1000, 1, 0, maxBlock, 77, 9, 25, maxBlock };

        // Every block's samples and gains, and where each starts in the part.
        std::vector<std::vector<std::vector<float>>> x;
        std::vector<float> g;
        std::vector<int64_t> starts;
        for (int n : lengths)
        {
            std::vector<float> blockGains;
            x.emplace_back();
            makeBlock (random, c.channels, n, x.back(), blockGains);
            starts.push_back ((int64_t) g.size());
            g.insert (g.end(), blockGains.begin(), blockGains.end());
        }
        const auto gainSource = [&] (float* out, int n, int64_t start) { std::copy_n (g.begin() + start, n, out); };
        std::vector<std::unique_ptr<BlockLeveller>> levellers;
        for (int t = 0; t < turns; ++t)
            levellers.push_back (std::make_unique<BlockLeveller> (gainSource, c.channels, c.integers, c.bits, c.dither, maxBlock));

        OnePass reference { c.bits, c.dither, {} };
        Xorshift32 noise;
        for (size_t first = 0; first < x.size(); first += (size_t) turns)
        {
            // A round: each leveller levels its block, then they convert in order.
            const size_t last = std::min (first + (size_t) turns, x.size());
            std::vector<std::vector<float*>> in (last - first);
            std::vector<uint64_t> steps;
            std::vector<std::vector<std::vector<float>>> levelled;
            for (size_t b = first; b < last; ++b)
            {
                const int n = lengths[b];
                const std::vector<float> blockGains (g.begin() + starts[b], g.begin() + starts[b] + n);
                levelled.push_back (x[b]);
                for (auto& channel : levelled.back())
                    for (size_t i = 0; i < channel.size(); ++i)
                        channel[i] *= blockGains[i];
                for (auto& channel : x[b])
                    in[b - first].push_back (channel.data());
                if (turns > 1)
                    steps.push_back (levellers[b - first]->applyGains (in[b - first].data(), starts[b], n));
            }

            for (size_t b = first; b < last; ++b)
            {
                const int n = lengths[b];
                const int** out = nullptr;
                if (turns == 1)
                    out = levellers[0]->level (in[0].data(), starts[b], n);
                else
                {
                    out = levellers[b - first]->toIntegers (noise);
                    noise.jump (steps[b - first]);
                }

                for (int ch = 0; ch < c.channels && n > 0; ++ch)
                    ASSERT_EQ (std::memcmp (x[b][(size_t) ch].data(), levelled[b - first][(size_t) ch].data(), sizeof (float) * (size_t) n), 0)
                        << "levelled in place, block " << b << ", channel " << ch;
                if (! c.integers)
                {
                    ASSERT_EQ (out, nullptr);
                    continue;
                }

                const std::vector<float> blockGains (g.begin() + starts[b], g.begin() + starts[b] + n);
                const auto expected = reference.convert (levelled[b - first], blockGains);
                ASSERT_EQ (out[c.channels], nullptr);
                for (int ch = 0; ch < c.channels; ++ch)
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ (out[ch][i], expected[(size_t) ch][(size_t) i]) << "block " << b << ", channel " << ch << ", sample " << i;
            }
        }
    }
}

namespace
{
std::vector<ConversionKernel> supportedKernels()
{
    std::vector<ConversionKernel> kernels;
    for (auto kernel : { ConversionKernel::scalar, ConversionKernel::avx2, ConversionKernel::avx512 })
        if (evenset::isConversionKernelSupported (kernel))
            kernels.push_back (kernel);
    return kernels;
}
} // namespace

// Runs of noise short and long, so the eight stretches and the values left over after
// them both show; the generator ends where the same number of steps one by one ends.
TEST (ConversionKernels, NoiseIsPairsOfGeneratorStepsInOrder)
{
    for (auto kernel : supportedKernels())
        for (int count : { 0, 1, 63, 1023, 1024, 1087, 5000, 65536 })
        {
            SCOPED_TRACE (testing::Message() << "kernel " << (int) kernel << ", " << count << " values");
            Xorshift32 drawn { 0xdeadbeefu }, stepped { 0xdeadbeefu };
            std::vector<float> noise ((size_t) count);
            evenset::drawTriangularNoise (drawn, noise.data(), count, kernel);
            for (int i = 0; i < count; ++i)
            {
                const float a = stepped.next();
                const float b = stepped.next();
                ASSERT_EQ (noise[(size_t) i], a - b) << "value " << i;
            }
            EXPECT_EQ (drawn.state, stepped.state);
        }
}

// Every kernel against the plain loop, on blocks with unity stretches, silence, NaN,
// infinities and overloads, plus samples that land exactly on halves (rounded away
// from zero) and on the edges of the range, with a tail shorter than a vector; the
// samples are levelled in place by the kernel first, as the reference levels them.
TEST (ConversionKernels, EveryKernelConvertsAsOnePassDoes)
{
    std::mt19937 random (11);
    for (auto kernel : supportedKernels())
        for (int bits : { 8, 16, 24, 32 })
        {
            SCOPED_TRACE (testing::Message() << "kernel " << (int) kernel << ", " << bits << " bits");
            const bool dither = bits <= 24;
            std::vector<std::vector<float>> x;
            std::vector<float> g;
            makeBlock (random, 1, 4096 + 5, x, g);

            const double scale = std::pow (2.0, bits - 1);
            for (double v : { 0.5, -0.5, 2.5, -2.5, 1000.5, -1000.5, scale - 1.5, scale - 0.5, scale, -scale - 0.5, -scale + 0.5 })
                for (float gain : { 1.0f, 0.5f })
                {
                    x[0].push_back ((float) (v / scale / gain));
                    g.push_back (gain);
                }
            const int n = (int) g.size();

            auto levelled = x;
            for (size_t i = 0; i < g.size(); ++i)
                levelled[0][i] *= g[i];
            OnePass reference { bits, dither, {} };
            const auto expected = reference.convert (levelled, g);

            Xorshift32 generator;
            const int dithered = evenset::levelAndCount (x[0].data(), g.data(), n, kernel);
            ASSERT_EQ (std::memcmp (x[0].data(), levelled[0].data(), sizeof (float) * (size_t) n), 0);
            std::vector<float> noise ((size_t) dithered + 15);
            if (dither)
                evenset::drawTriangularNoise (generator, noise.data(), dithered, kernel);
            std::vector<int> out ((size_t) n);
            evenset::quantize (x[0].data(), g.data(), dither ? noise.data() : nullptr, n, bits, out.data(), kernel);

            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ (out[(size_t) i], expected[0][(size_t) i])
                    << "sample " << i << " = " << x[0][(size_t) i] << ", gain " << g[(size_t) i];
            }
            if (dither)
            {
                EXPECT_EQ (generator.state, reference.noise.state);
            }
        }
}
