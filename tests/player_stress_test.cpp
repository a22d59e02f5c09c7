// Plan hand-over under load: the audio callback runs flat out on its own thread while
// the message thread hands over thousands of plans and retires them. Run under the
// sanitizers, any read of a freed plan or unsynchronised access shows up as a report.

#include "engine/Player.h"
#include "support/PlayerDriver.h"

#include <gtest/gtest.h>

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

    Player player { false };
    player.prepareToPlay (256, 48000.0);
    ASSERT_TRUE (player.load (wholeFileAnalysis (file)));
    player.play();
    juce::Thread::sleep (200);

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

    std::vector<std::weak_ptr<const evenset::Plan>> handedOver;
    long freedWhileRunning = 0;
    const auto start = juce::Time::getMillisecondCounter();
    for (int k = 0; k < 5000 || juce::Time::getMillisecondCounter() - start < 2500; ++k)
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

        if (k % 20 == 0)
        {
            player.timerCallback();
            player.getLevels();
        }
        if (k % 97 == 0)
            player.leveled = ! player.leveled.load();
        if (k % 300 == 0 && k > 0)
            freedWhileRunning = (long) std::count_if (handedOver.begin(), handedOver.end(),
                                                      [] (const auto& w) { return w.expired(); });
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    finished = true;
    audio.join();

    EXPECT_GE (handedOver.size(), 4900u);
    EXPECT_GT (callbacks.load(), 1000);
    EXPECT_EQ (0, badSamples.load());
    EXPECT_GT (freedWhileRunning, 1000) << "plans must be freed while the callback runs";

    // Once the audio thread has moved on to the last plan and a second has passed,
    // the Player holds no plan but that one.
    player.setPlan (rampPlan ({ 1.0f }, 4800));
    juce::AudioBuffer<float> block (2, 512);
    player.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 512));
    juce::Thread::sleep (1100);
    player.timerCallback();
    for (const auto& w : handedOver)
        ASSERT_TRUE (w.expired());
}
} // namespace
