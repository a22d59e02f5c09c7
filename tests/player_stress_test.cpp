// Plan hand-over under load: the audio callback runs flat out on its own thread while
// the message thread hands over thousands of plans and retires them. Run under the
// sanitizers, any read of a freed plan or unsynchronised access shows up as a report.

#include "engine/Player.h"
#include "support/HandClock.h"
#include "support/PlayerDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using namespace evenset::fixtures;

TEST (PlayerStress, ThousandsOfPlanHandOversWhileTheCallbackRunsOnAnotherThread)
{
    TempFolder temp;
    const auto file = writeConstantWav (temp, "dc.wav", 2, 48000.0, 48000 * 10, 0.5f);

    // The grace period runs on a clock the test moves: a second passes at the moments
    // chosen below, however fast or slow the two threads run.
    HandClock clock;
    Player player { false };
    player.millisecondCounter = clock.counter();
    player.prepareToPlay (256, 48000.0);
    ASSERT_TRUE (player.load (wholeFileAnalysis (file)));
    player.play();
    ASSERT_TRUE (waitForReadAhead (player, 16384, 30000));

    std::atomic<bool> finished { false };
    std::atomic<long> callbacks { 0 };
    std::atomic<long> badSamples { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, 256);
        while (! finished.load())
        {
            player.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 256));
            // Every gain lies between 0.25 and 2 and the file holds 0.5 (or silence
            // when the read-ahead falls behind).
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    if (const float x = block.getSample (c, i); ! (std::abs (x) <= 1.0f + 1.0e-6f))
                        ++badSamples;
            ++callbacks;
        }
    });

    // Until the audio thread has begun and ended a callback after this moment: any
    // callback that read the published plan before it has then finished.
    const auto waitForTwoCallbacks = [&]
    {
        const auto from = callbacks.load();
        while (callbacks.load() < from + 2)
            std::this_thread::yield();
    };

    std::vector<std::weak_ptr<const evenset::Plan>> handedOver;
    long mostHeld = 0;
    int heldAt = 0;
    for (int k = 0; k < 5000; ++k)
    {
        if (k % 500 == 499)
        {
            player.setPlan (nullptr);
        }
        else
        {
            auto plan = rampPlan ({ 0.25f + 1.75f * (float) (k % 17) / 16.0f, 1.0f }, 4800);
            handedOver.push_back (plan);
            player.setPlan (std::move (plan));
        }

        if (k % 97 == 0)
            player.leveled = ! player.leveled.load();

        // Plans come faster than callbacks (three at a time, the later ones mid-way
        // through a crossfade) and then a second passes once the callback has moved on.
        // Retirement runs while the callback goes on.
        if (k % 3 == 2)
        {
            waitForTwoCallbacks();
            clock.now += 1001;
            player.timerCallback();
            player.getLevels();

            const auto held = (long) std::count_if (handedOver.begin(), handedOver.end(),
                                                    [] (const auto& w) { return ! w.expired(); });
            if (held > mostHeld)
            {
                mostHeld = held;
                heldAt = k + 1;
            }
        }
    }

    finished = true;
    audio.join();

    EXPECT_EQ (handedOver.size(), 4990u);
    EXPECT_EQ (0, badSamples.load());
    // Freed while the callback runs: every plan but the published one and the two the
    // callback may hold (the one it plays and the one it crossfades from).
    EXPECT_LE (mostHeld, 3) << "after " << heldAt << " hand-overs";

    // Once the audio thread has moved on to the last plan and a second has passed,
    // the Player holds no plan but that one.
    player.setPlan (rampPlan ({ 1.0f }, 4800));
    juce::AudioBuffer<float> block (2, 512);
    player.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 512));
    clock.now += 1001;
    player.timerCallback();
    for (const auto& w : handedOver)
        ASSERT_TRUE (w.expired());
}
} // namespace
