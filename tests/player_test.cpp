#include "engine/Player.h"
#include "engine/RecordingReader.h"
#include "support/FileReplacement.h"
#include "support/HandClock.h"
#include "support/HoldingFolder.h"
#include "support/MessagePump.h"
#include "support/PlayerDriver.h"
#include "support/SyntheticAnalysis.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <thread>

namespace
{
using namespace evenset::fixtures;

constexpr double deviceRate = 48000.0;

// The gain the player applied to sample i of channel c, for a file of constant `value`.
float appliedGain (const juce::AudioBuffer<float>& out, int c, int i, float value)
{
    return out.getSample (c, i) / value;
}

// The gain at output sample i of a crossfade from one constant gain to another that
// started at sample 0, stepping as the player does (10 ms at the device rate).
float crossfadeGain (float from, float to, int i)
{
    const auto step = (float) (1.0 / (deviceRate * 0.01));
    float crossfade = 0.0f;
    for (int k = 0; k < i && crossfade < 1.0f; ++k)
        crossfade = std::min (crossfade + step, 1.0f);
    return crossfade < 1.0f ? (to - from) * crossfade + from : to;
}

class PlayerTest : public ::testing::Test
{
protected:
    TempFolder temp;
    Player player { false };

    // The grace period of retired plans on a clock the test moves.
    HandClock clock;
    uint32_t& now = clock.now;
    void moveTheClockByHand() { player.millisecondCounter = clock.counter(); }

    // A loaded 2 s stereo file of constant 0.5 at the device rate, playing.
    void loadConstantFile (DeviceSimulator& device, const juce::String& name = "dc.wav")
    {
        const auto file = writeConstantWav (temp, name, 2, deviceRate, 96000, 0.5f);
        ASSERT_TRUE (player.load (wholeFileAnalysis (file)));
        device.playAndWaitForReadAhead();
    }
};

TEST (GainToDb, ConvertsWithAFloorOfMinus120)
{
    const struct { float gain, db; } cases[] = {
        { 1.0f, 0.0f }, { 0.5f, -6.0206f }, { 2.0f, 6.0206f }, { 1.0e-6f, -120.0f },
        { 1.0e-7f, -120.0f }, { 0.0f, -120.0f }, { -0.5f, -120.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (c.db, evenset::gainToDb (c.gain), 1.0e-3f) << c.gain;
}

TEST_F (PlayerTest, SwitchingToTheOriginalGlidesWithA4msTimeConstant)
{
    DeviceSimulator device (player, deviceRate, 480);
    loadConstantFile (device);
    player.setPlan (constantGainPlan (0.25f));

    const auto leveledOut = device.render (960);
    for (int i = 0; i < 960; ++i)
        ASSERT_FLOAT_EQ (0.25f, appliedGain (leveledOut, 0, i, 0.5f)) << i;

    player.leveled = false;
    const auto original = device.render (960); // 20 ms
    const double alpha = 1.0 - std::exp (-1.0 / (deviceRate * 0.004));
    double mix = 1.0;
    for (int i = 0; i < 960; ++i)
    {
        mix += (0.0 - mix) * alpha;
        const double expected = (0.25 - 1.0) * mix + 1.0;
        ASSERT_NEAR (expected, appliedGain (original, 1, i, 0.5f), 1.0e-5) << i;
    }
    // After 20 ms more than 99 % of the way from 0.25 to 1 is covered.
    EXPECT_GT (appliedGain (original, 0, 959, 0.5f), 1.0f - 0.01f * 0.75f);

    player.leveled = true;
    const auto back = device.render (960);
    EXPECT_LT (appliedGain (back, 0, 0, 0.5f), 1.0f);
    EXPECT_NEAR (0.25f, appliedGain (back, 0, 959, 0.5f), 0.01f * 0.75f);
}

TEST_F (PlayerTest, ANewPlanCrossfadesOver480SamplesAt48kHz)
{
    DeviceSimulator device (player, deviceRate, 128);
    loadConstantFile (device);
    player.setPlan (constantGainPlan (0.5f));
    device.render (256);

    player.setPlan (constantGainPlan (0.25f));
    const auto out = device.render (1024);

    for (int i = 0; i < 1024; ++i)
        ASSERT_NEAR (crossfadeGain (0.5f, 0.25f, i), appliedGain (out, 0, i, 0.5f), 1.0e-6f) << i;
    EXPECT_EQ (0.5f, appliedGain (out, 0, 0, 0.5f));
    EXPECT_NE (0.25f, appliedGain (out, 0, 479, 0.5f));
    EXPECT_EQ (0.25f, appliedGain (out, 0, 480, 0.5f));
}

TEST_F (PlayerTest, AThirdPlanDuringACrossfadeOnlyChangesItsDestination)
{
    DeviceSimulator device (player, deviceRate, 128);
    loadConstantFile (device);
    player.setPlan (constantGainPlan (0.5f));
    device.render (128);

    player.setPlan (constantGainPlan (0.25f));
    const auto first = device.render (256);
    player.setPlan (constantGainPlan (1.5f));
    const auto second = device.render (512);

    // The fade goes on from 0.5 at the same pace; only its end point is now 1.5.
    for (int i = 0; i < 768; ++i)
    {
        const float expected = crossfadeGain (0.5f, i < 256 ? 0.25f : 1.5f, i);
        const float actual = i < 256 ? appliedGain (first, 0, i, 0.5f) : appliedGain (second, 0, i - 256, 0.5f);
        ASSERT_NEAR (expected, actual, 1.0e-6f) << i;
    }
    EXPECT_EQ (1.5f, appliedGain (second, 1, 480 - 256, 0.5f));
}

TEST_F (PlayerTest, TheFirstBlockAfterLoadTakesThePlanWithoutACrossfade)
{
    DeviceSimulator device (player, deviceRate, 256);
    loadConstantFile (device, "first.wav");
    player.setPlan (constantGainPlan (0.5f));
    auto out = device.render (256);
    EXPECT_EQ (0.5f, appliedGain (out, 0, 0, 0.5f));

    player.setPlan (constantGainPlan (2.0f));
    out = device.render (1024);
    EXPECT_EQ (2.0f, appliedGain (out, 0, 1000, 0.5f));

    // Another file, and its plan arrives before its first block. Loading stops the
    // transport, which waits for the device's next block to fade out: the audio thread
    // gives it one once the transport has been told to stop.
    const auto second = writeConstantWav (temp, "second.wav", 2, deviceRate, 96000, 0.5f);
    std::thread audio ([&]
    {
        while (player.transport.isPlaying())
            std::this_thread::yield();
        device.render (256);
    });
    const bool loaded = player.load (wholeFileAnalysis (second));
    audio.join();
    ASSERT_TRUE (loaded);
    player.setPlan (constantGainPlan (0.25f));
    device.playAndWaitForReadAhead();
    out = device.render (256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (0.25f, appliedGain (out, 1, i, 0.5f)) << i;
}

TEST_F (PlayerTest, A44kFileOnA48kDeviceGetsTheGainAtItsOwnSamplePositions)
{
    const double fileRate = 44100.0;
    const auto signal = makeSignal (2, 88200, fileRate, 330.0, 0.5f);
    const auto file = temp.file ("44k.wav");
    ASSERT_TRUE (writeAudioFile (file, signal, fileRate, 32));

    // A ride that changes by up to 0.5 every 32 file samples: off by a fraction of a
    // sample shows.
    std::vector<float> ride;
    for (int k = 0; k < 3000; ++k)
        ride.push_back (0.5f + 0.25f * (float) (k % 3));
    const auto plan = rampPlan (ride, 32);

    Player original { false };
    DeviceSimulator leveledDevice (player, deviceRate, 500);
    DeviceSimulator originalDevice (original, deviceRate, 500);
    for (auto* p : { &player, &original })
    {
        ASSERT_TRUE (p->load (wholeFileAnalysis (file)));
        p->transport.setPosition (1.0);
    }
    player.setPlan (plan);
    leveledDevice.playAndWaitForReadAhead();
    originalDevice.playAndWaitForReadAhead();

    const auto out = leveledDevice.render (2000);
    const auto reference = originalDevice.render (2000);
    ASSERT_EQ (leveledDevice.blockStartSeconds, originalDevice.blockStartSeconds);
    EXPECT_NEAR (1.0, leveledDevice.blockStartSeconds.front(), 1.0 / deviceRate);

    int checked = 0;
    for (size_t b = 0; b < leveledDevice.blockStartSeconds.size(); ++b)
    {
        const double t = leveledDevice.blockStartSeconds[b];
        for (int i = 0; i < 500; ++i)
        {
            const int at = (int) b * 500 + i;
            const float x = reference.getSample (0, at);
            if (std::abs (x) < 0.05f)
                continue;
            const float expected = plan->gainAt (44100.0 * t + i * 0.91875);
            ASSERT_NEAR (expected, out.getSample (0, at) / x, 2.0e-5f) << "block " << b << " sample " << i;
            ++checked;
        }
    }
    EXPECT_GT (checked, 1000);
}

TEST_F (PlayerTest, ABuiltPlanReachesTheOutputSampleBySample)
{
    // A plan built from a measured part that starts 1 s into its file, with a 1 s
    // fade-in: its 10 ms edge guard and the fade shape the first half second.
    SyntheticOptions options;
    options.sampleRate = deviceRate;
    options.start = 48000;
    evenset::PlanSettings settings;
    settings.fadeInSeconds = 1.0f;
    const auto plan = evenset::buildPlan (makeAnalysis ({ { 20.0, -9.0f, -1.0f } }, options), settings);
    ASSERT_GT (plan->edgeFadeIn, 0.0);

    DeviceSimulator device (player, deviceRate, 480);
    const auto file = writeConstantWav (temp, "dc.wav", 1, deviceRate, 48000, 0.5f);
    ASSERT_TRUE (player.load (wholeFileAnalysis (file)));
    player.setPlan (plan);
    device.playAndWaitForReadAhead();
    const auto out = device.render (24000);

    for (size_t b = 0; b < device.blockStartSeconds.size(); ++b)
        for (int i = 0; i < 480; ++i)
        {
            const float g = plan->gainAt (deviceRate * device.blockStartSeconds[b] + i);
            ASSERT_NEAR (0.5f * g, out.getSample (1, (int) b * 480 + i), 1.0e-6f) << b << ":" << i;
        }
    EXPECT_LT (out.getSample (0, 100), out.getSample (0, 400));
}

TEST_F (PlayerTest, AMonoFilePlaysOnBothOutputsAndIsMeteredAsOneChannel)
{
    DeviceSimulator device (player, deviceRate, 512);
    juce::AudioBuffer<float> sine (1, 48000);
    for (int i = 0; i < 48000; ++i)
        sine.setSample (0, i, 0.5f * (float) std::sin (2.0 * M_PI * 997.0 * i / deviceRate));
    const auto file = temp.file ("mono.wav");
    ASSERT_TRUE (writeAudioFile (file, sine, deviceRate, 32));
    ASSERT_TRUE (player.load (wholeFileAnalysis (file)));
    device.playAndWaitForReadAhead();

    const auto out = device.render (5 * 4800);
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i)) << i;

    const auto levels = player.getLevels();
    EXPECT_EQ (levels.peakLeftDb, levels.peakRightDb);
    EXPECT_NEAR (-6.02f, levels.peakLeftDb, 0.02f);
    // One channel of a 0.5 sine: -3.01 - 6.02 LUFS (two channels would read 3 LU more).
    EXPECT_NEAR (-9.03f, levels.momentaryLufs, 0.05f);
    EXPECT_LT (levels.shortTermLufs, levels.momentaryLufs);
}

TEST_F (PlayerTest, GetLevelsReturnsThePeaksSinceThePreviousRead)
{
    DeviceSimulator device (player, deviceRate, 512);
    loadConstantFile (device);
    player.setPlan (constantGainPlan (0.5f));

    EXPECT_EQ (-120.0f, player.getLevels().peakLeftDb);
    device.render (2048);
    auto levels = player.getLevels();
    EXPECT_NEAR (evenset::gainToDb (0.25f), levels.peakLeftDb, 1.0e-4f);
    EXPECT_NEAR (evenset::gainToDb (0.25f), levels.peakRightDb, 1.0e-4f);

    levels = player.getLevels();
    EXPECT_EQ (-120.0f, levels.peakLeftDb);
    EXPECT_EQ (-120.0f, levels.peakRightDb);
}

TEST_F (PlayerTest, ARetiredPlanIsKeptWhileTheAudioThreadMayUseItAndDroppedAfterOneSecond)
{
    moveTheClockByHand();
    DeviceSimulator device (player, deviceRate, 128);
    loadConstantFile (device);

    auto first = constantGainPlan (0.5f);
    std::weak_ptr<const evenset::Plan> watch = first;
    player.setPlan (std::move (first));
    device.render (128);
    player.setPlan (constantGainPlan (0.25f));

    // No block yet: the audio thread still applies the first plan.
    now += 1050;
    player.timerCallback();
    EXPECT_FALSE (watch.expired()) << "freed while in use";

    // One block starts the crossfade: the first plan is its starting point.
    device.render (128);
    player.timerCallback();
    EXPECT_FALSE (watch.expired()) << "freed during the crossfade";

    // The crossfade ends; from now on nothing uses the first plan.
    device.render (512);
    player.timerCallback();
    EXPECT_TRUE (watch.expired());

    // A plan nothing uses any more stays until more than a second has passed since it
    // was replaced.
    auto second = constantGainPlan (2.0f);
    watch = second;
    player.setPlan (std::move (second));
    device.render (640);
    now += 20;
    const auto replacedAt = now;
    player.setPlan (constantGainPlan (1.0f));
    device.render (640);
    for (const auto& [age, kept] : { std::pair { 0u, true }, { 500u, true }, { 1000u, true }, { 1001u, false } })
    {
        now = replacedAt + age;
        player.timerCallback();
        EXPECT_EQ (! watch.expired(), kept) << age << " ms after it was replaced";
    }

    // The counter wraps around after 49 days; ages are counted across the wrap.
    now = 0xffffff00u;
    auto third = constantGainPlan (0.75f);
    watch = third;
    player.setPlan (std::move (third));
    device.render (640);
    player.setPlan (constantGainPlan (1.5f));
    device.render (640);
    now += 999u;
    player.timerCallback();
    EXPECT_FALSE (watch.expired()) << "999 ms, across the wrap";
    now += 2u;
    player.timerCallback();
    EXPECT_TRUE (watch.expired()) << "1001 ms, across the wrap";
}

TEST_F (PlayerTest, ItsOwnTimerReleasesAReplacedPlanAtItsFirstTickAfterTheGrace)
{
    // The test's clock stands still while the player's timer ticks; each tick reads it.
    moveTheClockByHand();
    DeviceSimulator device (player, deviceRate, 480);
    loadConstantFile (device);

    auto first = constantGainPlan (0.5f);
    std::weak_ptr<const evenset::Plan> watch = first;
    player.setPlan (std::move (first));
    device.render (480);
    player.setPlan (constantGainPlan (0.25f));
    device.render (960); // the crossfade completes at once, as with a prompt device

    // Ticks that come a second after the replacement keep it.
    now += 1000;
    ASSERT_TRUE (clock.waitForNextRead());
    ASSERT_TRUE (clock.waitForNextRead());
    EXPECT_FALSE (watch.expired());

    // The first tick after that releases it.
    now += 1;
    ASSERT_TRUE (clock.waitForNextRead());
    EXPECT_TRUE (watch.expired());
}

TEST_F (PlayerTest, AnEmptyPlayerIsSilentAndAFailedLoadLeavesItEmpty)
{
    DeviceSimulator device (player, deviceRate, 256);
    player.setPlan (constantGainPlan (2.0f));
    auto out = device.render (512);
    EXPECT_EQ (0.0f, out.getMagnitude (0, out.getNumSamples()));

    auto missing = wholeFileAnalysis (temp.file ("missing.wav"));
    missing.length = missing.fileLength = 48000;
    missing.sampleRate = deviceRate;
    EXPECT_FALSE (player.load (missing));
    player.play();
    EXPECT_FALSE (player.transport.isPlaying());
    out = device.render (512);
    EXPECT_EQ (0.0f, out.getMagnitude (0, out.getNumSamples()));
    EXPECT_EQ (-120.0f, player.getLevels().peakLeftDb);
}

// A recording measured, then replaced by another of the same length (copied over it
// with cp, or renamed into its place): the player refuses the measurement, and plays
// nothing, rather than the other recording with this one's plan.
TEST_F (PlayerTest, ARecordingReplacedSinceItWasMeasuredIsNotLoaded)
{
    DeviceSimulator device (player, deviceRate, 256);
    const auto other = writeConstantWav (temp, "other.wav", 2, deviceRate, 96000, 0.9f);

    for (const auto how : bothReplacements)
    {
        SCOPED_TRACE (describe (how));
        const auto file = writeConstantWav (temp, "set.wav", 2, deviceRate, 96000, 0.5f);
        const auto measured = wholeFileAnalysis (file);
        ASSERT_TRUE (player.load (measured));

        ASSERT_TRUE (replaceFile (file, other, how));
        EXPECT_FALSE (player.load (measured));
        player.play();
        EXPECT_FALSE (player.transport.isPlaying());
        const auto out = device.render (512);
        EXPECT_EQ (0.0f, out.getMagnitude (0, out.getNumSamples()));

        // Measured again, it plays.
        EXPECT_TRUE (player.load (wholeFileAnalysis (file)));
    }
}

TEST_F (PlayerTest, DamagedSamplesNeverReachTheOutput)
{
    juce::AudioBuffer<float> signal (2, 48000);
    signal.clear();
    for (int i = 0; i < 48000; i += 4)
    {
        signal.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
        signal.setSample (1, i, std::numeric_limits<float>::infinity());
        signal.setSample (0, i + 1, 1.0e6f);
        signal.setSample (1, i + 1, -1.0e6f);
        signal.setSample (0, i + 2, 0.5f);
    }
    const auto file = temp.file ("damaged.wav");
    ASSERT_TRUE (writeAudioFile (file, signal, deviceRate, 32));

    DeviceSimulator device (player, deviceRate, 512);
    ASSERT_TRUE (player.load (wholeFileAnalysis (file)));
    player.setPlan (constantGainPlan (0.5f));
    device.playAndWaitForReadAhead();
    const auto out = device.render (4096);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (c, i)) && std::abs (out.getSample (c, i)) <= 5000.0f)
                << c << ":" << i << " " << out.getSample (c, i);
    EXPECT_EQ (5000.0f, out.getSample (0, 1));
    EXPECT_EQ (-5000.0f, out.getSample (1, 1));
    EXPECT_EQ (0.0f, out.getSample (0, 4));
    EXPECT_EQ (0.25f, out.getSample (0, 6));
}

TEST_F (PlayerTest, PlayAfterTheEndStartsAgainFromTheBeginning)
{
    DeviceSimulator device (player, deviceRate, 480);
    const auto file = writeConstantWav (temp, "short.wav", 2, deviceRate, 4800, 0.5f);
    ASSERT_TRUE (player.load (wholeFileAnalysis (file)));
    device.playAndWaitForReadAhead();

    device.render (9600);
    ASSERT_TRUE (player.transport.hasStreamFinished());
    ASSERT_GT (player.transport.getCurrentPosition(), 0.09);

    player.play();
    EXPECT_TRUE (player.transport.isPlaying());
    EXPECT_EQ (0.0, player.transport.getCurrentPosition());
}

TEST_F (PlayerTest, PlaysTheMeasuredPartOfRecordingsMadeByOtherTools)
{
    struct Case
    {
        const char* name;
        juce::StringArray make; // %1 stands for the file to write
    };
    const juce::String synth = "synth 2 sine 300 sine 650 gain -3";
    const Case cases[] = {
        { "sox.wav", juce::StringArray::fromTokens ("sox -n -r 48000 -c 2 -b 24 %1 " + synth, false) },
        { "sox-mono.flac", juce::StringArray::fromTokens ("sox -n -r 48000 -c 1 -b 16 %1 synth 2 sine 440 gain -3", false) },
        { "ffmpeg.aiff", juce::StringArray::fromTokens ("ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                                                         "sine=frequency=500:sample_rate=48000:duration=2 -ac 2 %1", false) },
        { "lame.mp3", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.file (c.name);
        if (c.make.isEmpty())
        {
            const auto wav = temp.file ("for-lame.wav");
            ASSERT_TRUE (runTool (juce::StringArray::fromTokens ("sox -n -r 48000 -c 2 -b 16 " + wav.getFullPathName()
                                                                 + " " + synth, false)).ok());
            ASSERT_TRUE (runTool ({ "lame", "--quiet", "-b", "320", wav.getFullPathName(), file.getFullPathName() }).ok());
        }
        else
        {
            auto command = c.make;
            command.set (command.indexOf ("%1"), file.getFullPathName());
            const auto run = runTool (command);
            ASSERT_TRUE (run.ok()) << run.output;
        }

        // The part from 0.5 s to 1.5 s, as the cut view would choose it.
        auto reader = evenset::createReader (file);
        ASSERT_NE (nullptr, reader);
        evenset::Analysis part;
        part.file = file;
        part.fileIdentity = evenset::FileIdentity::of (file);
        part.sampleRate = reader->sampleRate;
        part.numChannels = (int) reader->numChannels;
        part.fileLength = reader->lengthInSamples;
        part.start = 24000;
        part.length = 48000;

        juce::AudioBuffer<float> expected (part.numChannels, 48000);
        auto partReader = evenset::openPartReader (part);
        ASSERT_NE (nullptr, partReader);
        ASSERT_TRUE (partReader->read (&expected, 0, 48000, 0, true, true));

        Player original { false };
        DeviceSimulator device (original, deviceRate, 480);
        ASSERT_TRUE (original.load (part));
        device.playAndWaitForReadAhead();
        const auto out = device.render (48000);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 48000; ++i)
                ASSERT_EQ (expected.getSample (std::min (ch, part.numChannels - 1), i), out.getSample (ch, i))
                    << "channel " << ch << " sample " << i;
        EXPECT_GT (out.getMagnitude (0, 48000), 0.05f);

        // The part ends there: what follows is silence and the stream has finished.
        const auto after = device.render (960);
        EXPECT_EQ (0.0f, after.getMagnitude (0, 960));
        EXPECT_TRUE (original.transport.hasStreamFinished());
    }
}

TEST (PlayerWithoutDevice, LoadsPlansPositionsAndLevelsStillWork)
{
    TempFolder temp;
    Player player { false };
    EXPECT_EQ (nullptr, player.deviceManager.getCurrentAudioDevice());

    const auto file = writeConstantWav (temp, "dc.wav", 2, 44100.0, 44100, 0.5f);
    ASSERT_TRUE (player.load (wholeFileAnalysis (file)));
    EXPECT_DOUBLE_EQ (1.0, player.transport.getLengthInSeconds());
    player.transport.setPosition (0.5);
    EXPECT_DOUBLE_EQ (0.5, player.transport.getCurrentPosition());

    auto plan = constantGainPlan (0.5f);
    std::weak_ptr<const evenset::Plan> watch = plan;
    player.setPlan (std::move (plan));
    player.setPlan (constantGainPlan (0.25f));
    player.timerCallback();
    EXPECT_FALSE (watch.expired()); // retired just now

    const auto levels = player.getLevels();
    EXPECT_EQ (-120.0f, levels.peakLeftDb);
    EXPECT_EQ (-120.0f, levels.peakRightDb);
    EXPECT_EQ (-120.0f, levels.momentaryLufs);
    EXPECT_EQ (-120.0f, levels.shortTermLufs);

    player.unload();
    EXPECT_EQ (0, player.transport.getTotalLength());
}
// A recording on a share that stops answering reads while it plays. The device's blocks
// keep coming (what was read ahead, then silence) without waiting for the read that is
// held, and opening another recording does not wait for it either: the held reading is
// let go of, and the other recording plays at once, read ahead on a thread of its own.
TEST (PlayerOnAShare, AReadThatIsHeldHoldsNeitherTheAudioThreadNorTheNextRecording)
{
    TempFolder temp;
    ASSERT_TRUE (temp.file ("disk").createDirectory().wasOk());
    HoldingFolder share (temp.file ("disk"), temp.file ("share"));
    if (! share.isMounted())
        GTEST_SKIP() << "a FUSE folder can't be mounted here (it needs /dev/fuse, root and python3-fusepy): "
                     << share.whyNotMounted();

    ASSERT_TRUE (writeConstantWav (temp, "disk/held.wav", 2, deviceRate, 480000, 0.5f).existsAsFile());
    const auto held = wholeFileAnalysis (temp.file ("share/held.wav"));
    const auto next = wholeFileAnalysis (writeConstantWav (temp, "next.wav", 2, deviceRate, 96000, 0.25f));

    Player player { false };
    DeviceSimulator device (player, deviceRate, 512);
    ASSERT_TRUE (player.load (held));
    device.playAndWaitForReadAhead();
    ASSERT_TRUE (share.holdReads());

    // The device's part and the message thread's, on a thread of their own: on a
    // Player that waits for the held read, that thread stays there until the read is
    // released, and the test fails instead of waiting with it.
    std::atomic<int> blocks { 0 };
    std::atomic<bool> readHeld { false };
    std::promise<void> done;
    juce::AudioBuffer<float> nextSound;
    std::thread playing ([&] {
        juce::AudioBuffer<float> block (2, 512);
        while (! readHeld.load())
        {
            player.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
            ++blocks;
        }

        // Far past the ring's 32,768 samples, all of them read before the hold.
        for (int i = 0; i < 200; ++i)
        {
            player.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
            ++blocks;
        }

        if (player.load (next))
        {
            device.playAndWaitForReadAhead();
            nextSound = device.render (48000);
        }
        done.set_value();
    });

    const auto path = share.waitForHeldRead (60000);
    readHeld = true;
    const bool ended = done.get_future().wait_for (std::chrono::seconds (60)) == std::future_status::ready;
    EXPECT_EQ (path, "/held.wav");
    EXPECT_TRUE (ended) << "held by the read after " << blocks.load() << " blocks";

    share.release();
    playing.join();

    ASSERT_GE (nextSound.getNumSamples(), 48000);
    const auto range = nextSound.findMinMax (0, 0, 48000);
    EXPECT_FLOAT_EQ (range.getStart(), 0.25f);
    EXPECT_FLOAT_EQ (range.getEnd(), 0.25f);
    EXPECT_TRUE (Player::anyThreadLetGo());
}
} // namespace
