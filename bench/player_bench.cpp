// Cost of the Player's audio callback and of its loudness meter, against the time a
// block lasts on the device.

#include "engine/LoudnessMeter.h"
#include "engine/Player.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// A plan shaped like one for an hour of audio: a ride point every 500 ms, a limiter
// value every 32 samples, and a fade at each end.
std::shared_ptr<const evenset::Plan> hourLongPlan (float scale)
{
    auto plan = std::make_shared<evenset::Plan>();
    plan->sampleRate = rate;
    // At 48 kHz a hop of 24000 samples is the 500 ms between ride points.
    plan->hop = 24000;
    plan->length = (int64_t) (3600 * rate);
    // Inclusive bound: 7201 points span the hour's 7200 hops with one at each end; gains cycle
    // from 0.5 up to 0.95 in steps of 0.05, times scale.
    for (int h = 0; h <= 7200; ++h)
        plan->rideGain.push_back (scale * (0.5f + 0.5f * (float) (h % 10) / 10.0f));
    plan->rideDb.assign (plan->rideGain.size(), 0.0f);
    // One value per 32 samples, plus one for the tail: 172800000 / 32 + 1 = 5400001 entries.
    plan->limiterGain.assign ((size_t) (plan->length / 32 + 1), 0.9f);
    plan->fadeInStart = 0.0;
    // Each fade lasts 10 s, that is 480000 samples.
    plan->fadeInEnd = 10.0 * rate;
    plan->fadeOutStart = (double) plan->length - 10.0 * rate;
    plan->fadeOutEnd = (double) plan->length;
    return plan;
}

// The call index is passed on so a body can alternate by it; the result is the mean time per call.
template <typename Function>
double microsecondsPerCall (int calls, Function&& f)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        f (i);
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / calls;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    // 512 / 48000 s is about 10666.7 us, the budget each callback is measured against.
    const double blockMicroseconds = blockSize / rate * 1.0e6;
    std::printf ("Block of %d samples at %.0f Hz lasts %.1f us\n", blockSize, rate, blockMicroseconds);

    {
        Player player { false };
        player.prepareToPlay (blockSize, rate);
        juce::AudioBuffer<float> block (2, blockSize);
        const juce::AudioSourceChannelInfo info (&block, 0, blockSize);
        const int calls = 20000;

        // The two plans differ only in ride gain, so swapping between them hands the player a
        // different plan.
        const auto steady = hourLongPlan (1.0f);
        const auto other = hourLongPlan (0.5f);

        player.setPlan (steady);
        const double steadyUs = microsecondsPerCall (calls, [&] (int) {
            // Each call starts from a silent block, so every timed call sees the same input.
            block.clear();
            player.getNextAudioBlock (info);
        });
        std::printf ("Callback, steady plan:             %7.2f us  (%5.2f %% of the block)\n",
                     steadyUs, 100.0 * steadyUs / blockMicroseconds);

        // A new plan every block keeps a crossfade running all the time.
        const double fadingUs = microsecondsPerCall (calls, [&] (int i) {
            // Even calls get the half-scale plan and odd calls the full one.
            player.setPlan (i % 2 == 0 ? other : steady);
            block.clear();
            player.getNextAudioBlock (info);
        });
        std::printf ("Callback, crossfading every block: %7.2f us  (%5.2f %% of the block)\n",
                     fadingUs, 100.0 * fadingUs / blockMicroseconds);
    }

    {
        evenset::LoudnessMeter meter;
        meter.prepare (rate);
        std::vector<float> left (blockSize), right (blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            left[(size_t) i] = (float) std::sin (0.13 * i);
            right[(size_t) i] = (float) std::cos (0.07 * i);
        }
        const int calls = 50000;
        const double meterUs = microsecondsPerCall (calls, [&] (int) {
            meter.process (left.data(), right.data(), 2, blockSize);
        });
        std::printf ("Meter, stereo block:               %7.2f us  (%.1f M samples per second per channel)\n",
                     meterUs, blockSize / meterUs);
    }
    return 0;
}
