// The controls of the real program, used as a person uses them with the keyboard and
// the mouse (xdotool) on the test's own X display: the recorded set made by sox opened
// from the command line, played and paused with the space bar (the sound goes to a null
// ALSA output, paced as a sound card would be), the original and the leveled set switched with A and the LEVELED
// button, a knob turned with the mouse and the RESULT panel following it, a ride style,
// the view and the export format chosen; then the program quit and started again, and
// the knobs, the format and the view found as they were left. Screenshots of each step
// go to build/tests/rendered/ to be looked at.

#include "app/look/Skin.h"
#include "program/FormatMenu.h"
#include "program/ProgramInput.h"
#include "program/ProgramHome.h"
#include "program/RunningProgram.h"
#include "support/AudioFixtures.h"
#include "support/ComponentRendering.h"
#include "support/ScopedEnvironment.h"
#include "support/SetRecording.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <memory>

namespace
{
using namespace evenset::fixtures;
using namespace evenset::program;

// Where things are in the window at its first size, 1180 x 780.
const juce::Point<int> playButton { 52, 576 };
const juce::Rectangle<int> playButtonArea { 30, 554, 44, 44 };
const juce::Rectangle<int> timeReadout { 88, 554, 92, 44 };
const juce::Rectangle<int> originalArea { 274, 560, 116, 32 };
const juce::Point<int> leveledButton { 448, 576 };
const juce::Rectangle<int> leveledArea { 390, 560, 116, 32 };
const juce::Rectangle<int> meterArea { 996, 72, 168, 464 };
const juce::Rectangle<int> resultArea { 804, 614, 360, 150 };
const juce::Rectangle<int> knobCard { 16, 614, 776, 150 };
const juce::Rectangle<int> viewButtons { 16, 72, 440, 30 };
const juce::Rectangle<int> formatArea { 864, 561, 128, 30 };
const juce::Point<int> amountKnob { 184, 686 };
const juce::Point<int> tightButton { 403, 722 };
const juce::Point<int> compareButton { 201, 87 };
// The title in the header, where a click or the resting pointer touches no control.
const juce::Point<int> header { 200, 40 };

using evenset::testing::pixelsChanged;

// A pixel changed clearly between two screenshots: by more than this in a channel.
const int clearly = 24;

class ProgramControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (window.isDisplayOpen()) << "needs Xvfb";
        // A null output takes samples as fast as they come, and playback would reach the end
        // of the set in a moment; here the samples also go through a pipe that ffmpeg reads
        // at the pace of a 44.1 kHz 16-bit stereo output, as a sound card would take them.
        // ffmpeg reads the pipe 4 KiB at a time, as a card takes a period or two: read in its
        // usual 32 KiB gulps, the pipe would keep the audio thread blocked in write() for
        // ~370 ms at a time.
        home.folder().getChildFile (".asoundrc")
            .replaceWithText ("pcm.!default { type file slave.pcm \"nothing\" format \"raw\"\n"
                              "  file \"|exec ffmpeg -v quiet -re -f s16le -ar 44100 -ac 2 -blocksize 4096 -i - -f null -\" }\n"
                              "pcm.nothing { type null }\nctl.!default { type hw card 0 }\n");
    }

    void startWithSet()
    {
        program = std::make_unique<RunningProgram> (juce::StringArray { setRecording().file.getFullPathName() },
                                                    home.folder().getChildFile ("output-" + juce::String (++runs) + ".txt"));
        ASSERT_TRUE (window.waitForWindowOf (program->getPid(), 120000)) << program->getOutput();
        ASSERT_TRUE (waitForImage ([] (const juce::Image& i) { return showsPlanFigures (i, 1); }).isValid())
            << program->getOutput();
        // The keyboard goes to the window a click lands in.
        click (header);
        moveMouseTo (window.getBounds().getPosition() + header);
    }

    void closeProgram() { EXPECT_EQ (closeAndWaitForExit (window, *program), 0) << program->getOutput(); }

    void click (juce::Point<int> inWindow) { clickOnScreen (window.getBounds().getPosition() + inWindow); }

    juce::Image waitForImage (const std::function<bool (const juce::Image&)>& done, int timeoutMs = 60000)
    {
        return waitForWindowImage (window, done, timeoutMs);
    }

    // The window once an area has stopped changing for half a second.
    juce::Image waitForStill (juce::Rectangle<int> area, int timeoutMs = 60000)
    {
        auto last = window.capture();
        auto stillSince = juce::Time::getMillisecondCounter();
        const auto end = stillSince + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < end)
        {
            juce::Thread::sleep (100);
            const auto image = window.capture();
            if (! image.isValid() || ! last.isValid() || pixelsChanged (image, last, area, clearly) > 0)
                stillSince = juce::Time::getMillisecondCounter();
            else if (juce::Time::getMillisecondCounter() - stillSince >= 500)
                return image;
            last = image;
        }
        return {};
    }

    static void save (const juce::Image& image, const juce::String& name)
    {
        ASSERT_TRUE (image.isValid()) << name;
        evenset::testing::writePng (image, evenset::testing::renderedImagesFolder().getChildFile ("program-controls-" + name + ".png"));
    }

    // A value of the settings file as the program wrote it, once it is there.
    juce::String waitForSetting (const juce::String& name, const std::function<bool (const juce::String&)>& wanted,
                                 int timeoutMs = 60000)
    {
        juce::String value;
        const auto stored = [&]
        {
            value = home.storedSetting (name);
            return wanted (value);
        };
        waitUntil (stored, timeoutMs);
        return value;
    }

    ProgramWindow window;
    ProgramHome home;
    std::unique_ptr<RunningProgram> program;
    int runs = 0;
};
} // namespace

TEST_F (ProgramControlsTest, KeysAndMouseWorkTheControlsAndTheProgramStartsAgainAsItWasLeft)
{
    startWithSet();
    const auto ready = waitForStill (window.capture().getBounds());
    ASSERT_TRUE (ready.isValid());
    save (ready, "ready");

    // Space plays: the button shows the pause bars and the time readout runs.
    pressKey ("space");
    const auto playing = waitForImage ([&] (const juce::Image& i)
                                       { return pixelsChanged (i, ready, playButtonArea, clearly) > 20
                                                && pixelsChanged (i, ready, timeReadout, clearly) > 10; },
                                       60000);
    ASSERT_TRUE (playing.isValid()) << program->getOutput();
    save (playing, "playing");

    // Space again pauses: the play triangle is back and the readout stands still,
    // somewhere past the start.
    pressKey ("space");
    const auto paused = waitForImage ([&] (const juce::Image& i) { return pixelsChanged (i, ready, playButtonArea, clearly) == 0; },
                                      60000);
    ASSERT_TRUE (paused.isValid());
    const auto stillPaused = waitForStill (timeReadout);
    ASSERT_TRUE (stillPaused.isValid());
    EXPECT_GT (pixelsChanged (stillPaused, ready, timeReadout, clearly), 10);
    juce::Thread::sleep (500);
    EXPECT_EQ (pixelsChanged (window.capture(), stillPaused, timeReadout, clearly), 0);
    save (stillPaused, "paused");

    // A: the original is heard. ORIGINAL lights, LEVELED goes out, and the meter shows
    // the original's whole-set figures.
    pressKey ("a");
    const auto original = waitForImage ([&] (const juce::Image& i)
                                        { return pixelsChanged (i, stillPaused, originalArea, clearly) > 50
                                                 && pixelsChanged (i, stillPaused, leveledArea, clearly) > 50; },
                                        60000);
    ASSERT_TRUE (original.isValid());
    EXPECT_GT (pixelsChanged (original, stillPaused, meterArea, clearly), 0);
    save (original, "original");

    // The LEVELED button brings the leveled set back.
    click (leveledButton);
    moveMouseTo (window.getBounds().getPosition() + header);
    const auto leveled = waitForImage ([&] (const juce::Image& i)
                                       { return pixelsChanged (i, stillPaused, originalArea, clearly) == 0
                                                && pixelsChanged (i, stillPaused, leveledArea, clearly) == 0; },
                                       60000);
    ASSERT_TRUE (leveled.isValid());

    // AMOUNT turned down with the mouse: the RESULT panel shows the new plan's figures.
    const auto before = waitForStill (resultArea);
    ASSERT_TRUE (before.isValid());
    save (before, "before-knob");
    const auto knob = window.getBounds().getPosition() + amountKnob;
    dragOnScreen (knob, knob.translated (0, 80));
    moveMouseTo (window.getBounds().getPosition() + header);
    // 80 px of the knob's 220 px sweep take 36 from 100 %; every step of the drag is saved
    // on the way there.
    const auto amount = waitForSetting ("amount", [] (const juce::String& v)
                                        { return v.isNotEmpty() && std::abs (v.getDoubleValue() - 0.64) < 0.02; });
    EXPECT_NEAR (amount.getDoubleValue(), 0.64, 0.02);
    // The plan thread builds the new plan after the drag, which on a busy machine can take
    // longer than the panel stays still: wait for the new figures, then for the panel to
    // settle.
    const auto changed = waitForImage ([&] (const juce::Image& i) { return pixelsChanged (i, before, resultArea, clearly) > 100; });
    ASSERT_TRUE (changed.isValid()) << program->getOutput();
    const auto after = waitForStill (resultArea);
    ASSERT_TRUE (after.isValid());
    save (after, "after-knob");
    EXPECT_GT (pixelsChanged (after, before, resultArea, clearly), 100);
    EXPECT_GT (pixelsChanged (after, before, knobCard, clearly), 100);

    // TIGHT, BEFORE / AFTER and FLAC, each with the mouse.
    click (tightButton);
    EXPECT_EQ (waitForSetting ("ride", [] (const juce::String& v) { return v == "2"; }), "2");
    // The tighter ride gives this set other figures; they are what the program shows when
    // it starts again.
    EXPECT_TRUE (waitForImage ([&] (const juce::Image& i) { return pixelsChanged (i, after, resultArea, clearly) > 50; })
                     .isValid());
    click (compareButton);
    ASSERT_TRUE (chooseFormat (window, home, 3)) << program->getOutput();
    moveMouseTo (window.getBounds().getPosition() + header);
    const auto left = waitForStill (window.capture().getBounds());
    ASSERT_TRUE (left.isValid());
    save (left, "left");
    EXPECT_GT (pixelsChanged (left, after, viewButtons, clearly), 100);
    EXPECT_GT (pixelsChanged (left, after, formatArea, clearly), 50);

    closeProgram();
    EXPECT_EQ (waitForSetting ("view", [] (const juce::String& v) { return v == "compare"; }), "compare");

    // Started again with the same set: knobs, style, format and view as they were left,
    // and the same plan's figures.
    startWithSet();
    const auto again = waitForStill (window.capture().getBounds());
    ASSERT_TRUE (again.isValid());
    save (again, "again");
    for (const auto& area : { knobCard, formatArea, viewButtons, resultArea })
        EXPECT_LE (pixelsChanged (again, left, area, clearly), 0) << area.toString();
    closeProgram();
}
