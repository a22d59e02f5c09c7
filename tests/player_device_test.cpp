// The Player on a real JUCE audio device. There is no sound card here, so each case
// runs this program again as a child process whose HOME holds an ALSA configuration
// made for the case: a null output that accepts and discards everything, or a default
// device that cannot be opened. The parent never touches ALSA itself, and only the
// child sees the changed HOME.

#include "engine/Player.h"
#include "support/MessagePump.h"
#include "support/PlayerDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace
{
using namespace evenset::fixtures;

constexpr const char* childVariable = "EVENSET_PLAYER_DEVICE_CHILD";

bool isChild()
{
    return std::getenv (childVariable) != nullptr;
}

// Runs one PlayerDeviceChild test in a child process with HOME set to a folder whose
// .asoundrc holds the given configuration.
ToolRun runChild (const juce::String& testName, const juce::String& asoundrc)
{
    TempFolder home;
    home.file (".asoundrc").replaceWithText (asoundrc);

    const juce::String savedHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    setenv ("HOME", home.folder().getFullPathName().toRawUTF8(), 1);
    setenv (childVariable, "1", 1);

    const auto self = thisTestProgram();
    auto run = runTool ({ self.getFullPathName(), "--gtest_filter=PlayerDeviceChild." + testName }, 60000);

    unsetenv (childVariable);
    setenv ("HOME", savedHome.toRawUTF8(), 1);
    return run;
}

// The child's test ran and passed, quietly.
void expectChildPassedQuietly (const ToolRun& run)
{
    ASSERT_TRUE (run.ok()) << run.output;
    EXPECT_TRUE (run.output.contains ("[  PASSED  ] 1 test")) << run.output;
    // The device scan asks for a JACK server, which isn't running here; the JACK
    // library says nothing about it on the program's output. (Debug builds of the
    // framework print a line of their own about it.)
    for (const auto* libraryMessage : { "Cannot connect to server", "jack server is not running" })
        EXPECT_FALSE (run.output.contains (libraryMessage)) << run.output;
}

TEST (PlayerDevice, OnANullAlsaOutputCallbacksRunAndTheTransportAdvances)
{
    const auto run = runChild ("NullOutput", "pcm.!default { type null }\nctl.!default { type hw card 0 }\n");
    expectChildPassedQuietly (run);
}

TEST (PlayerDevice, WithoutAnyDeviceThePlayerIsSilentAndTheRestWorks)
{
    const auto run = runChild ("NoDevice", "pcm.!default { type hw card 99 }\n");
    expectChildPassedQuietly (run);
}

// Counts the device's callbacks beside the Player's own, and holds each one for the
// block's duration: the null output would otherwise run as fast as the processor
// allows, far ahead of the read-ahead thread, where a sound card keeps real time.
struct PacingCallbackCounter : juce::AudioIODeviceCallback
{
    std::atomic<int> callbacks { 0 };
    double sampleRate = 48000.0;

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        ++callbacks;
        std::this_thread::sleep_for (std::chrono::microseconds ((long) (numSamples * 1.0e6 / sampleRate)));
    }
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override { sampleRate = device->getCurrentSampleRate(); }
    void audioDeviceStopped() override {}
};

juce::File writeTone (const TempFolder& temp)
{
    const auto file = temp.file ("tone.wav");
    const auto signal = makeSignal (2, 48000 * 3, 48000.0, 997.0, 0.5f);
    return writeAudioFile (file, signal, 48000.0, 16) ? file : juce::File();
}

TEST (PlayerDeviceChild, NullOutput)
{
    if (! isChild())
        GTEST_SKIP() << "runs as a child of PlayerDevice.OnANullAlsaOutputCallbacksRunAndTheTransportAdvances";

    TempFolder temp;
    auto owned = std::make_unique<Player> (true);
    auto& player = *owned;
    auto* device = player.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (nullptr, device);
    EXPECT_EQ (2, device->getActiveOutputChannels().countNumberOfSetBits());

    PacingCallbackCounter counter;
    player.deviceManager.addAudioCallback (&counter);
    ASSERT_TRUE (player.load (wholeFileAnalysis (writeTone (temp))));
    player.setPlan (constantGainPlan (0.5f));
    player.play();

    const bool advanced = pumpMessagesUntil ([&] {
        return player.transport.getCurrentPosition() > 0.5 && counter.callbacks.load() > 10;
    }, 60000);
    EXPECT_TRUE (advanced) << "position " << player.transport.getCurrentPosition()
                           << " s after " << counter.callbacks.load() << " callbacks";
    EXPECT_TRUE (player.transport.isPlaying());

    // The plan's crossfade is long over: a 0.5 tone at the plan's 0.5 gain peaks at
    // -12 dB, and the meter reads the output.
    player.getLevels();
    float loudestPeakDb = -120.0f, loudestMomentary = -120.0f;
    pumpMessagesUntil ([&] {
        const auto levels = player.getLevels();
        loudestPeakDb = std::max (loudestPeakDb, levels.peakLeftDb);
        loudestMomentary = std::max (loudestMomentary, levels.momentaryLufs);
        return player.transport.getCurrentPosition() > 1.0;
    }, 60000);
    EXPECT_NEAR (evenset::gainToDb (0.25f), loudestPeakDb, 0.1f);
    EXPECT_GT (loudestMomentary, -20.0f);
    EXPECT_LT (loudestMomentary, -6.0f);

    player.stop();
    EXPECT_FALSE (player.transport.isPlaying());
    player.deviceManager.removeAudioCallback (&counter);

    // A device that plays is closed when the Player goes, not left open.
    owned = nullptr;
    EXPECT_FALSE (Player::anyThreadLetGo());
}

TEST (PlayerDeviceChild, NoDevice)
{
    if (! isChild())
        GTEST_SKIP() << "runs as a child of PlayerDevice.WithoutAnyDeviceThePlayerIsSilentAndTheRestWorks";

    TempFolder temp;
    Player player { true };
    ASSERT_EQ (nullptr, player.deviceManager.getCurrentAudioDevice());

    ASSERT_TRUE (player.load (wholeFileAnalysis (writeTone (temp))));
    EXPECT_DOUBLE_EQ (3.0, player.transport.getLengthInSeconds());
    player.transport.setPosition (1.0);
    EXPECT_NEAR (1.0, player.transport.getCurrentPosition(), 1.0e-3);

    auto plan = constantGainPlan (0.5f);
    std::weak_ptr<const evenset::Plan> watch = plan;
    player.setPlan (std::move (plan));
    player.setPlan (constantGainPlan (0.25f));
    player.play();
    // Nothing pulls audio, so nothing moves and nothing is heard; the timer still
    // frees the replaced plan.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return watch.expired(); }, 60000));
    EXPECT_NEAR (1.0, player.transport.getCurrentPosition(), 1.0e-3);
    const auto levels = player.getLevels();
    EXPECT_EQ (-120.0f, levels.peakLeftDb);
    EXPECT_EQ (-120.0f, levels.momentaryLufs);
}
} // namespace
