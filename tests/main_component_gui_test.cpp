// The main component driven through its own operations: its states and their
// transitions, opening and measuring real recordings, stale results and plans, the plan
// thread's one request slot, cutting, quitting while a job runs, the knobs, buttons,
// keyboard shortcuts and the 33 ms timer, the window's layout and painting (rendered
// into build/tests/rendered/ to be looked at), the settings menu and what its items
// do, SHOW IN FOLDER, and the update check at start and on request against a web
// server on the loopback.

#include "app/LetGoThreads.h"
#include "app/MainComponent.h"
#include "app/SettingsStore.h"
#include "app/views/AudioOutputPanel.h"
#include "app/look/Skin.h"
#include "engine/TextLookup.h"
#include "support/AlertRecorder.h"
#include "support/AudioFixtures.h"
#include "support/ComponentRendering.h"
#include "support/FakeBrowserLauncher.h"
#include "support/FileReplacement.h"
#include "support/HoldingFolder.h"
#include "support/LocalHttpServer.h"
#include "support/MainComponentWaits.h"
#include "support/MessagePump.h"
#include "support/PlayerDriver.h"
#include "support/RepaintRecorder.h"
#include "support/ScopedEnvironment.h"
#include "support/SetRecording.h"
#include "support/SpecialFiles.h"

#include <gtest/gtest.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{
using namespace evenset::fixtures;
using State = MainComponent::State;

// Every test keeps its settings file in a folder of its own.
class MainComponentTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        evenset::setLanguage (0);
        evenset::setSkin (1);
    }

    static bool waitWhileMeasuring (MainComponent& main, int timeoutMs = 60000)
    {
        return pumpMessagesUntil ([&] { return main.state != State::measuring; }, timeoutMs);
    }

    TempFolder temp;
    ScopedEnvironment config { "XDG_CONFIG_HOME", temp.folder().getFullPathName() };
};

// A recording made by sox, 40 s of pink noise, at another level than the set: about
// -30 LUFS with the gain of -20 dB, 10 LU louder for every 10 dB more.
juce::File shortRecording (const TempFolder& temp, const juce::String& name, const char* gainDb = "-20")
{
    const auto file = temp.file (name);
    const auto run = writePinkNoise (file, 40, gainDb);
    EXPECT_TRUE (run.ok()) << run.output;
    return file;
}

void expectVisible (std::initializer_list<juce::Component*> components, bool visible, const char* what)
{
    for (auto* c : components)
        EXPECT_EQ (c->isVisible(), visible) << what << ": " << c->getName() << " " << c->getComponentID();
}

using evenset::testing::mouseEventAt;
const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

// A click as the mouse makes it: down and up over the button's middle. A disabled
// button ignores it.
void clickButton (juce::Button& button)
{
    const auto middle = button.getLocalBounds().getCentre().toFloat();
    auto& component = static_cast<juce::Component&> (button);
    component.mouseDown (mouseEventAt (button, middle, leftButton, 1, middle));
    component.mouseUp (mouseEventAt (button, middle, {}, 1, middle));
}
} // namespace

TEST_F (MainComponentTest, AFreshWindowShowsTheControlsAndHidesTheViews)
{
    MainComponent main (false);

    EXPECT_EQ (main.getWidth(), 1180);
    EXPECT_EQ (main.getHeight(), 780);
    EXPECT_EQ (main.state, State::empty);
    EXPECT_TRUE (main.isTimerRunning());
    EXPECT_EQ (main.getTimerInterval(), 33);
    EXPECT_TRUE (main.planWorker->isThreadRunning());
    EXPECT_EQ (main.planWorker->getThreadName(), "Evenset plan");
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &main.lookAndFeel);

    expectVisible ({ &main.targetKnob, &main.amountKnob, &main.rangeKnob, &main.limitKnob, &main.ceilingKnob,
                     &main.fadeInKnob, &main.fadeOutKnob, &main.autoButton, &main.rideStyleButtons[0],
                     &main.rideStyleButtons[1], &main.rideStyleButtons[2], &main.playButton, &main.originalButton,
                     &main.leveledButton, &main.exportButton, &main.openButton, &main.settingsButton, &main.formatButton },
                   true, "control");
    expectVisible ({ &main.rideView, &main.cutView, &main.outputMeter, &main.rideButton, &main.compareButton,
                     &main.cutButton, &main.updateNotice, &main.busyOverlay, &main.revealButton },
                   false, "hidden until a recording is measured");

    EXPECT_TRUE (main.leveledButton.getToggleState());
    EXPECT_FALSE (main.originalButton.getToggleState());
    EXPECT_TRUE (main.rideButton.getToggleState());
    EXPECT_TRUE (main.rideStyleButtons[1].getToggleState());
    EXPECT_TRUE (main.autoButton.getToggleState());
    EXPECT_FALSE (main.playButton.isEnabled());
    EXPECT_FALSE (main.exportButton.isEnabled());
    EXPECT_TRUE (main.openButton.isEnabled());

    // No settings file: the loader's defaults, not the record's.
    EXPECT_FLOAT_EQ (main.settings.targetLufs, -14.0f);
    EXPECT_EQ (main.targetKnob.slider.getValue(), -14.0);
    EXPECT_EQ (main.amountKnob.slider.getValue(), 100.0);

    // Keys always reach the component.
    EXPECT_TRUE (main.getWantsKeyboardFocus());
    for (juce::Button* b : { (juce::Button*) &main.autoButton, (juce::Button*) &main.playButton,
                             (juce::Button*) &main.exportButton, (juce::Button*) &main.busyOverlay.cancelButton,
                             (juce::Button*) &main.cutButton, (juce::Button*) &main.formatButton })
        EXPECT_FALSE (b->getWantsKeyboardFocus()) << b->getButtonText();

    EXPECT_EQ (main.formatButton.getButtonText(), juce::String::fromUTF8 ("AS ORIGINAL \xe2\x96\xbc"));
}

TEST_F (MainComponentTest, ChildrenSitWhereTheLayoutPutsThemAtEverySize)
{
    MainComponent main (false);

    struct Case
    {
        juce::Component* child;
        juce::Rectangle<int> bounds;
    };
    const Case initial[] = {
        { &main.settingsButton, { 1068, 20, 96, 32 } },
        { &main.openButton, { 960, 20, 100, 32 } },
        { &main.rideView, { 16, 110, 968, 426 } },
        { &main.cutView, { 16, 110, 968, 426 } },
        { &main.outputMeter, { 996, 72, 168, 464 } },
        { &main.rideButton, { 16, 74, 110, 26 } },
        { &main.compareButton, { 126, 74, 150, 26 } },
        { &main.cutButton, { 276, 74, 170, 26 } },
        { &main.updateNotice, { 466, 72, 518, 30 } },
        { &main.playButton, { 30, 554, 44, 44 } },
        { &main.originalButton, { 274, 560, 116, 32 } },
        { &main.leveledButton, { 390, 560, 116, 32 } },
        { &main.exportButton, { 1000, 557, 150, 38 } },
        { &main.formatButton, { 864, 561, 128, 30 } },
        { &main.revealButton, { 704, 561, 150, 30 } },
        { &main.busyOverlay, { 16, 72, 1148, 464 } },
        // Knob row {30, 626, 748, 126}: knobs 94 wide with 13 px gaps.
        { &main.targetKnob, { 30, 626, 94, 104 } },
        { &main.autoButton, { 48, 730, 58, 22 } },
        { &main.amountKnob, { 137, 626, 94, 126 } },
        { &main.rangeKnob, { 244, 626, 94, 126 } },
        { &main.rideStyleButtons[0], { 351, 648, 104, 24 } },
        { &main.rideStyleButtons[1], { 351, 679, 104, 24 } },
        { &main.rideStyleButtons[2], { 351, 710, 104, 24 } },
        { &main.limitKnob, { 468, 626, 94, 126 } },
        { &main.ceilingKnob, { 575, 626, 94, 126 } },
        { &main.fadeInKnob, { 682, 648, 96, 44 } },
        { &main.fadeOutKnob, { 682, 700, 96, 44 } },
    };
    for (const auto& c : initial)
        EXPECT_EQ (c.child->getBounds(), c.bounds) << c.child->getName();

    EXPECT_EQ (main.getResultArea(), juce::Rectangle<int> (804, 614, 360, 150));
    EXPECT_EQ (main.getBottomArea(), juce::Rectangle<int> (16, 614, 1148, 150));
    EXPECT_EQ (main.getTransportArea(), juce::Rectangle<int> (16, 548, 1148, 56));
    EXPECT_EQ (main.getPlayPositionArea(), juce::Rectangle<int> (88, 554, 92, 44));
    EXPECT_EQ (main.getMainArea(), juce::Rectangle<int> (16, 72, 1148, 464));
    EXPECT_EQ (main.getHeaderArea(), juce::Rectangle<int> (16, 0, 1148, 72));
    EXPECT_EQ (main.getViewStripArea(), juce::Rectangle<int> (16, 72, 968, 30));

    // The smallest window: knobs 66 wide with 6 px gaps.
    main.setSize (1000, 700);
    const Case smallest[] = {
        { &main.targetKnob, { 30, 546, 66, 104 } },
        { &main.amountKnob, { 102, 546, 66, 126 } },
        { &main.rangeKnob, { 174, 546, 66, 126 } },
        { &main.rideStyleButtons[0], { 246, 568, 104, 24 } },
        { &main.limitKnob, { 356, 546, 66, 126 } },
        { &main.ceilingKnob, { 428, 546, 66, 126 } },
        { &main.fadeInKnob, { 500, 568, 96, 44 } },
        { &main.exportButton, { 820, 477, 150, 38 } },
        { &main.rideView, { 16, 110, 788, 346 } },
        { &main.outputMeter, { 816, 72, 168, 384 } },
    };
    for (const auto& c : smallest)
        EXPECT_EQ (c.child->getBounds(), c.bounds) << c.child->getName();
}

TEST_F (MainComponentTest, TheLayoutsRectanglesAtTheOpeningTheSmallestAndALargeSize)
{
    MainComponent main (false);
    const std::pair<const char*, std::function<juce::Rectangle<int>()>> pieces[] = {
        { "settingsButton", [&] { return main.settingsButton.getBounds(); } },
        { "openButton", [&] { return main.openButton.getBounds(); } },
        { "rideView", [&] { return main.rideView.getBounds(); } },
        { "cutView", [&] { return main.cutView.getBounds(); } },
        { "outputMeter", [&] { return main.outputMeter.getBounds(); } },
        { "rideButton", [&] { return main.rideButton.getBounds(); } },
        { "compareButton", [&] { return main.compareButton.getBounds(); } },
        { "cutButton", [&] { return main.cutButton.getBounds(); } },
        { "updateNotice", [&] { return main.updateNotice.getBounds(); } },
        { "playButton", [&] { return main.playButton.getBounds(); } },
        { "originalButton", [&] { return main.originalButton.getBounds(); } },
        { "leveledButton", [&] { return main.leveledButton.getBounds(); } },
        { "exportButton", [&] { return main.exportButton.getBounds(); } },
        { "formatButton", [&] { return main.formatButton.getBounds(); } },
        { "revealButton", [&] { return main.revealButton.getBounds(); } },
        { "busyOverlay", [&] { return main.busyOverlay.getBounds(); } },
        { "targetKnob", [&] { return main.targetKnob.getBounds(); } },
        { "autoButton", [&] { return main.autoButton.getBounds(); } },
        { "amountKnob", [&] { return main.amountKnob.getBounds(); } },
        { "rangeKnob", [&] { return main.rangeKnob.getBounds(); } },
        { "rideStyleButtons[0]", [&] { return main.rideStyleButtons[0].getBounds(); } },
        { "rideStyleButtons[1]", [&] { return main.rideStyleButtons[1].getBounds(); } },
        { "rideStyleButtons[2]", [&] { return main.rideStyleButtons[2].getBounds(); } },
        { "limitKnob", [&] { return main.limitKnob.getBounds(); } },
        { "ceilingKnob", [&] { return main.ceilingKnob.getBounds(); } },
        { "fadeInKnob", [&] { return main.fadeInKnob.getBounds(); } },
        { "fadeOutKnob", [&] { return main.fadeOutKnob.getBounds(); } },
        { "header area", [&] { return main.getHeaderArea(); } },
        { "bottom area", [&] { return main.getBottomArea(); } },
        { "result area", [&] { return main.getResultArea(); } },
        { "transport area", [&] { return main.getTransportArea(); } },
        { "playPosition area", [&] { return main.getPlayPositionArea(); } },
        { "savedLine area", [&] { return main.getSavedLineArea(); } },
        { "main area", [&] { return main.getMainArea(); } },
        { "meter area", [&] { return main.getMeterArea(); } },
        { "viewStrip area", [&] { return main.getViewStripArea(); } },
        { "view area", [&] { return main.getViewArea(); } },
    };

    // Recorded from the layout: every child and every area, in the order of pieces.
    struct Size
    {
        int w, h;
        std::vector<juce::Rectangle<int>> rectangles;
    };
    const Size sizes[] = {
        { 1180, 780, {
              { 1068, 20, 96, 32 }, { 960, 20, 100, 32 }, { 16, 110, 968, 426 }, { 16, 110, 968, 426 },
              { 996, 72, 168, 464 }, { 16, 74, 110, 26 }, { 126, 74, 150, 26 }, { 276, 74, 170, 26 },
              { 466, 72, 518, 30 }, { 30, 554, 44, 44 }, { 274, 560, 116, 32 }, { 390, 560, 116, 32 },
              { 1000, 557, 150, 38 }, { 864, 561, 128, 30 }, { 704, 561, 150, 30 }, { 16, 72, 1148, 464 },
              { 30, 626, 94, 104 }, { 48, 730, 58, 22 }, { 137, 626, 94, 126 }, { 244, 626, 94, 126 },
              { 351, 648, 104, 24 }, { 351, 679, 104, 24 }, { 351, 710, 104, 24 }, { 468, 626, 94, 126 },
              { 575, 626, 94, 126 }, { 682, 648, 96, 44 }, { 682, 700, 96, 44 }, { 16, 0, 1148, 72 },
              { 16, 614, 1148, 150 }, { 804, 614, 360, 150 }, { 16, 548, 1148, 56 }, { 88, 554, 92, 44 },
              { 540, 554, 152, 44 }, { 16, 72, 1148, 464 }, { 996, 72, 168, 464 }, { 16, 72, 968, 30 },
              { 16, 110, 968, 426 },
          } },
        { 1000, 700, {
              { 888, 20, 96, 32 }, { 780, 20, 100, 32 }, { 16, 110, 788, 346 }, { 16, 110, 788, 346 },
              { 816, 72, 168, 384 }, { 16, 74, 110, 26 }, { 126, 74, 150, 26 }, { 276, 74, 170, 26 },
              { 466, 72, 338, 30 }, { 30, 474, 44, 44 }, { 274, 480, 116, 32 }, { 390, 480, 116, 32 },
              { 820, 477, 150, 38 }, { 684, 481, 128, 30 }, { 524, 481, 150, 30 }, { 16, 72, 968, 384 },
              { 30, 546, 66, 104 }, { 34, 650, 58, 22 }, { 102, 546, 66, 126 }, { 174, 546, 66, 126 },
              { 246, 568, 104, 24 }, { 246, 599, 104, 24 }, { 246, 630, 104, 24 }, { 356, 546, 66, 126 },
              { 428, 546, 66, 126 }, { 500, 568, 96, 44 }, { 500, 620, 96, 44 }, { 16, 0, 968, 72 },
              { 16, 534, 968, 150 }, { 624, 534, 360, 150 }, { 16, 468, 968, 56 }, { 88, 474, 92, 44 },
              { 540, 474, 0, 44 }, { 16, 72, 968, 384 }, { 816, 72, 168, 384 }, { 16, 72, 788, 30 },
              { 16, 110, 788, 346 },
          } },
        { 1920, 1080, {
              { 1808, 20, 96, 32 }, { 1700, 20, 100, 32 }, { 16, 110, 1708, 726 }, { 16, 110, 1708, 726 },
              { 1736, 72, 168, 764 }, { 16, 74, 110, 26 }, { 126, 74, 150, 26 }, { 276, 74, 170, 26 },
              { 466, 72, 1258, 30 }, { 30, 854, 44, 44 }, { 274, 860, 116, 32 }, { 390, 860, 116, 32 },
              { 1740, 857, 150, 38 }, { 1604, 861, 128, 30 }, { 1444, 861, 150, 30 }, { 16, 72, 1888, 764 },
              { 30, 926, 94, 104 }, { 48, 1030, 58, 22 }, { 260, 926, 94, 126 }, { 490, 926, 94, 126 },
              { 720, 948, 104, 24 }, { 720, 979, 104, 24 }, { 720, 1010, 104, 24 }, { 960, 926, 94, 126 },
              { 1190, 926, 94, 126 }, { 1420, 948, 96, 44 }, { 1420, 1000, 96, 44 }, { 16, 0, 1888, 72 },
              { 16, 914, 1888, 150 }, { 1544, 914, 360, 150 }, { 16, 848, 1888, 56 }, { 88, 854, 92, 44 },
              { 540, 854, 892, 44 }, { 16, 72, 1888, 764 }, { 1736, 72, 168, 764 }, { 16, 72, 1708, 30 },
              { 16, 110, 1708, 726 },
          } },
    };

    for (const auto& size : sizes)
    {
        main.setSize (size.w, size.h);
        ASSERT_EQ (size.rectangles.size(), std::size (pieces));
        for (size_t i = 0; i < size.rectangles.size(); ++i)
            EXPECT_EQ (pieces[i].second(), size.rectangles[i]) << pieces[i].first << " at " << size.w << "x" << size.h;
    }
}


TEST_F (MainComponentTest, OpeningMeasuresTheRecordingLoadsItAndPlansIt)
{
    MainComponent main (false);
    const auto& set = setRecording();
    ASSERT_NE (set.analysis, nullptr);

    main.openFile (set.file);
    EXPECT_EQ (main.state, State::measuring);
    EXPECT_EQ (main.generation, 1);
    EXPECT_EQ (main.jobFileName, set.file.getFileName());
    EXPECT_TRUE (main.busyOverlay.isVisible());
    // In front of every child but the tooltip window, which stays on top.
    for (auto* child : main.getChildren())
    {
        if (child != &main.busyOverlay && dynamic_cast<juce::TooltipWindow*> (child) == nullptr)
        {
            EXPECT_LT (main.getIndexOfChildComponent (child), main.getIndexOfChildComponent (&main.busyOverlay));
        }
    }
    EXPECT_FALSE (main.playButton.isEnabled());
    EXPECT_TRUE (main.targetKnob.isEnabled());

    ASSERT_TRUE (waitForPlan (main));
    EXPECT_EQ (main.originalAnalysis, main.currentAnalysis);
    EXPECT_EQ (main.currentAnalysis->length, set.analysis->length);

    // The waveform summary came with the measurement, one for both views, and the ride
    // view's sums under the plan with the plan.
    EXPECT_NE (main.rideView.getPlanGroups(), nullptr);
    ASSERT_NE (main.rideView.getSummary(), nullptr);
    EXPECT_TRUE (main.rideView.getSummary()->isOf (main.currentAnalysis.get()));
    EXPECT_EQ (main.cutView.getSummary(), main.rideView.getSummary());
    EXPECT_EQ (main.currentAnalysis->start, 0);
    EXPECT_TRUE (main.message.isEmpty());
    EXPECT_FALSE (main.busyOverlay.isVisible());

    expectVisible ({ &main.rideView, &main.outputMeter, &main.rideButton, &main.compareButton, &main.cutButton }, true,
                   "shown once measured");
    expectVisible ({ &main.cutView, &main.revealButton }, false, "still hidden");
    EXPECT_TRUE (main.playButton.isEnabled());
    EXPECT_TRUE (main.exportButton.isEnabled());
    EXPECT_TRUE (main.originalButton.isEnabled());

    // The plan is the one the engine builds for these settings, and the automatic target
    // shows on TARGET.
    const auto expected = evenset::buildPlan (*main.currentAnalysis, main.settings);
    EXPECT_FLOAT_EQ (main.plan->loudnessAfter, expected->loudnessAfter);
    EXPECT_FLOAT_EQ (main.plan->autoTargetLufs, expected->autoTargetLufs);
    EXPECT_NEAR (main.targetKnob.slider.getValue(), juce::jlimit (-24.0f, -6.0f, expected->autoTargetLufs), 0.051);
    EXPECT_FLOAT_EQ ((float) main.targetKnob.getValue(), expected->autoTargetLufs);

    EXPECT_EQ (main.settingsFile->getValue ("lastFolder"), set.file.getParentDirectory().getFullPathName());

    // Opening another recording starts over from the drop zone's state.
    TempFolder other;
    const auto second = shortRecording (other, "second.wav");
    main.openFile (second);
    EXPECT_EQ (main.state, State::measuring);
    EXPECT_EQ (main.currentAnalysis, nullptr);
    EXPECT_EQ (main.originalAnalysis, nullptr);
    EXPECT_EQ (main.plan, nullptr);
    ASSERT_TRUE (waitForPlan (main));
    EXPECT_EQ (main.currentAnalysis->file, second);
    EXPECT_EQ (main.currentAnalysis->sampleRate, 48000.0);
}

TEST_F (MainComponentTest, FilesThatAreNoRecordingsAreRefusedWithTheirName)
{
    MainComponent main (false);
    const auto notes = temp.file ("notes.txt");
    notes.replaceWithText ("a set list");
    const auto folder = temp.file ("folder.wav");
    folder.createDirectory();

    struct Case
    {
        juce::File file;
        const char* english;
        const char* spanish;
    };
    const Case cases[] = {
        { notes, "notes.txt isn't a WAV, AIFF, FLAC or MP3 file.", "notes.txt no es un archivo WAV, AIFF, FLAC o MP3." },
        { temp.file ("missing.wav"), "missing.wav isn't a WAV, AIFF, FLAC or MP3 file.",
          "missing.wav no es un archivo WAV, AIFF, FLAC o MP3." },
        { folder, "folder.wav isn't a WAV, AIFF, FLAC or MP3 file.", "folder.wav no es un archivo WAV, AIFF, FLAC o MP3." },
    };

    for (const auto& c : cases)
    {
        evenset::setLanguage (0);
        main.openFile (c.file);
        EXPECT_EQ (main.message, c.english);
        evenset::setLanguage (1);
        main.openFile (c.file);
        EXPECT_EQ (main.message, juce::String::fromUTF8 (c.spanish));
        EXPECT_EQ (main.state, State::empty);
        EXPECT_EQ (main.generation, 0);
    }

    // A loaded recording stays loaded.
    evenset::setLanguage (0);
    main.openFile (setRecording().file);
    ASSERT_TRUE (waitForPlan (main));
    const auto loaded = main.currentAnalysis;
    main.openFile (notes);
    EXPECT_EQ (main.state, State::ready);
    EXPECT_EQ (main.currentAnalysis, loaded);
    EXPECT_EQ (main.generation, 1);

    // While exporting, opening is ignored altogether.
    main.state = State::exporting;
    main.message.clear();
    main.openFile (notes);
    main.openFile (setRecording().file);
    EXPECT_TRUE (main.message.isEmpty());
    EXPECT_EQ (main.generation, 1);
    main.state = State::ready;
}

TEST_F (MainComponentTest, AFailedMeasurementPutsTheEngineMessageUnderTheDropZone)
{
    MainComponent main (false);

    const auto notAudio = temp.file ("set-list.wav");
    notAudio.replaceWithText ("Track 1: something\nTrack 2: something else\n");
    const auto tooShort = temp.file ("blip.wav");
    writeAudioFile (tooShort, makeSignal (2, 100, 44100.0), 44100.0, 16);

    struct Case
    {
        juce::File file;
        const char* message;
    };
    const Case cases[] = {
        { notAudio, "Evenset can't read this file. Use a WAV, AIFF, FLAC or MP3 file." },
        { tooShort, "This file is too short (or empty) to level." },
    };

    for (const auto& c : cases)
    {
        main.openFile (c.file);
        ASSERT_TRUE (waitWhileMeasuring (main));
        EXPECT_EQ (main.state, State::empty);
        EXPECT_EQ (main.message, c.message);
        EXPECT_EQ (main.currentAnalysis, nullptr);
        EXPECT_FALSE (main.busyOverlay.isVisible());

        // The message is painted in red inside the drop zone, under the help lines.
        const auto image = evenset::testing::renderComponent (main, juce::Colours::black);
        const auto zone = main.getMainArea();
        const juce::Rectangle<int> messageRow (zone.getX() + 20, zone.getCentreY() + 30 - 70 + 110, zone.getWidth() - 40, 26);
        EXPECT_GT (evenset::testing::countPixelsNear (image, messageRow, evenset::palette::red, 40), 100) << c.message;
    }

    evenset::testing::writePng (evenset::testing::renderComponent (main, juce::Colours::black),
                                evenset::testing::renderedImagesFolder().getChildFile ("main-window-failed-measurement.png"));

    // Opening a good recording clears the message.
    main.openFile (setRecording().file);
    EXPECT_TRUE (main.message.isEmpty());
    ASSERT_TRUE (waitForPlan (main));
}

// A recording replaced on disk by another of the same length after it was measured
// (copied over it, or renamed into its place) is closed the moment the window next opens
// it: for the cut view, back to the part from the cut view, to measure a cut part, when
// its measurement arrives, or to play it (PLAY or the space bar, in either view). The
// drop zone shows again with the changed message under it, instead of the other
// recording playing under the first one's plan, or a part of it being combined with the
// first one's measurement.
TEST_F (MainComponentTest, ARecordingReplacedSinceItWasMeasuredIsClosedWithTheChangedMessage)
{
    const auto louder = shortRecording (temp, "louder.wav", "-6");
    struct Case
    {
        const char* what;
        std::function<void (MainComponent&)> before, after;
    };
    const Case cases[] = {
        { "CUT LEFT / RIGHT", [] (MainComponent&) {},
          [] (MainComponent& main) { main.cutButton.setToggleState (true, juce::sendNotificationSync); } },
        { "RIDE from the cut view", [] (MainComponent& main) { main.cutButton.setToggleState (true, juce::sendNotificationSync); },
          [] (MainComponent& main) { main.rideButton.setToggleState (true, juce::sendNotificationSync); } },
        { "a cut applied",
          [] (MainComponent& main)
          {
              main.cutButton.setToggleState (true, juce::sendNotificationSync);
              main.cutView.setCut (5.0, 30.0);
          },
          [] (MainComponent& main)
          {
              main.applyCut();
              EXPECT_EQ (main.state, State::measuring);
              waitWhileMeasuring (main);
          } },
        { "its measurement arriving", [] (MainComponent&) {},
          [] (MainComponent& main) { main.analysisFinished (main.currentAnalysis, {}, main.generation); } },
        { "PLAY", [] (MainComponent&) {}, [] (MainComponent& main) { clickButton (main.playButton); } },
        { "the space bar", [] (MainComponent&) {},
          [] (MainComponent& main) { main.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)); } },
        { "PLAY in the cut view", [] (MainComponent& main) { main.cutButton.setToggleState (true, juce::sendNotificationSync); },
          [] (MainComponent& main) { clickButton (main.playButton); } },
    };

    for (const auto how : bothReplacements)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (describe (how)) + ", then " + c.what);
            MainComponent main (false);
            const auto file = shortRecording (temp, "set.wav");
            main.openFile (file);
            ASSERT_TRUE (waitForPlan (main));
            c.before (main);

            ASSERT_TRUE (replaceFile (file, louder, how));
            c.after (main);

            // PLAY closes it at once, or, when the look at the file came too late for
            // it (a busy machine), at the timer's next tick after it came.
            EXPECT_TRUE (pumpMessagesUntil ([&] { return main.state == State::empty; }, 60000));
            EXPECT_EQ (main.message, "set.wav has changed since it was analysed. Load it again.");
            EXPECT_EQ (main.currentAnalysis, nullptr);
            EXPECT_EQ (main.originalAnalysis, nullptr);
            EXPECT_EQ (main.plan, nullptr);
            EXPECT_FALSE (main.cutMode);
            EXPECT_FALSE (main.exportButton.isEnabled());
            EXPECT_FALSE (main.busyOverlay.isVisible());
            main.player->play();
            EXPECT_FALSE (main.player->transport.isPlaying());

            // The message is painted in red inside the drop zone, under the help lines.
            const auto image = evenset::testing::renderComponent (main, juce::Colours::black);
            const auto zone = main.getMainArea();
            const juce::Rectangle<int> messageRow (zone.getX() + 20, zone.getCentreY() + 30 - 70 + 110, zone.getWidth() - 40, 26);
            EXPECT_GT (evenset::testing::countPixelsNear (image, messageRow, evenset::palette::red, 40), 100);
            if (how == Replacement::copiedOver && &c == &cases[0])
                evenset::testing::writePng (image, evenset::testing::renderedImagesFolder().getChildFile ("main-window-changed-recording.png"));
        }
}

// A recording on a share that stops answering, reads and even a look at the file (stat),
// as a network share gone away does. PLAY, CUT and the way back from the cut view do not
// wait for the share beyond a bound: PLAY plays what the reading gets, the views open
// with nothing to play, and the window goes on. Once the share answers, the file
// replaced meanwhile is still seen: PLAY's late answer closes the recording, and after a
// view's open gave up, the next PLAY does.
TEST_F (MainComponentTest, ActionsOnAShareThatStoppedAnsweringWaitForItBoundedlyAndSeeItsFileOnceItAnswers)
{
    ASSERT_TRUE (temp.file ("disk").createDirectory().wasOk());
    HoldingFolder share (temp.file ("disk"), temp.file ("share"));
    if (! share.isMounted())
        GTEST_SKIP() << "a FUSE folder can't be mounted here (it needs /dev/fuse, root and python3-fusepy): "
                     << share.whyNotMounted();

    const auto louder = shortRecording (temp, "louder.wav", "-6");
    const auto cutOn = [] (MainComponent& main) { main.cutButton.setToggleState (true, juce::sendNotificationSync); };
    struct Case
    {
        const char* what;
        std::function<void (MainComponent&)> before, action;
        bool plays, cutMode;
    };
    const Case cases[] = {
        { "PLAY", [] (MainComponent&) {}, [] (MainComponent& main) { clickButton (main.playButton); }, true, false },
        { "CUT LEFT / RIGHT", [] (MainComponent&) {}, cutOn, false, true },
        { "RIDE from the cut view", cutOn,
          [] (MainComponent& main) { main.rideButton.setToggleState (true, juce::sendNotificationSync); }, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (writePinkNoise (temp.file ("disk/set.wav"), 40, "-20").ok());
        MainComponent main (false);
        main.openFile (temp.file ("share/set.wav"));
        ASSERT_TRUE (waitForPlan (main));
        c.before (main);

        ASSERT_TRUE (share.holdReads() && share.holdLookups());
        ASSERT_TRUE (replaceFile (temp.file ("disk/set.wav"), louder, Replacement::copiedOver));

        // Should the action wait for the share, the watch lets the share answer after a
        // while, and the test fails instead of waiting with it.
        std::promise<void> returned;
        std::atomic<bool> answeredByTheWatch { false };
        std::thread watch ([&, acted = returned.get_future()] {
            if (acted.wait_for (std::chrono::seconds (30)) != std::future_status::ready)
            {
                answeredByTheWatch = true;
                share.release();
            }
        });
        c.action (main);
        returned.set_value();
        watch.join();

        EXPECT_FALSE (answeredByTheWatch) << "waited for the share";
        EXPECT_EQ (share.waitForHeldLookup (30000), "/set.wav");
        EXPECT_EQ (main.state, State::ready);
        EXPECT_EQ (main.cutMode, c.cutMode);
        EXPECT_EQ (main.player->transport.isPlaying(), c.plays);

        share.release();
        if (! c.plays)
            clickButton (main.playButton);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return main.state == State::empty; }, 60000));
        EXPECT_EQ (main.message, "set.wav has changed since it was analysed. Load it again.");
        EXPECT_EQ (main.currentAnalysis, nullptr);
        EXPECT_FALSE (main.player->transport.isPlaying());
    }
}

// A recording chosen or named by a name the program cannot open it by (bytes that are
// not UTF-8) ends as a measurement that could not read it ends, whatever was going on;
// while exporting, nothing changes.
TEST_F (MainComponentTest, ARecordingThatCannotBeOpenedByItsNameGetsTheCantReadMessage)
{
    MainComponent main (false);
    PlanBuildCounter builds (main);

    const auto expectReported = [&] (const char* message)
    {
        EXPECT_EQ (main.state, State::empty);
        EXPECT_EQ (main.message, juce::String::fromUTF8 (message));
        EXPECT_EQ (main.currentAnalysis, nullptr);
        EXPECT_EQ (main.originalAnalysis, nullptr);
        EXPECT_EQ (main.plan, nullptr);
        EXPECT_FALSE (main.busyOverlay.isVisible());
        EXPECT_FALSE (main.cutMode);
    };
    const char* english = "Evenset can't read this file. Use a WAV, AIFF, FLAC or MP3 file.";

    // With nothing loaded.
    main.reportUnreadableFile();
    expectReported (english);

    // While another recording is measured: the measurement is stopped, and what it
    // posted as it stopped changes nothing.
    main.openFile (setRecording().file);
    ASSERT_EQ (main.state, State::measuring);
    main.reportUnreadableFile();
    ASSERT_TRUE (pumpPendingMessages());
    expectReported (english);
    EXPECT_EQ (builds.buildsAsked(), 0);

    // With a recording loaded, in cut mode, and an export waiting for a cut: all let go
    // of, in Spanish.
    main.openFile (setRecording().file);
    ASSERT_TRUE (waitForPlan (main));
    main.setCutMode (true);
    ASSERT_TRUE (main.cutMode);
    main.exportPending = true;
    main.exportedFile = setRecording().file;
    evenset::setLanguage (1);
    main.reportUnreadableFile();
    expectReported ("Evenset no puede leer este archivo. Usa un archivo WAV, AIFF, FLAC o MP3.");
    EXPECT_FALSE (main.exportPending);
    EXPECT_EQ (main.exportedFile, juce::File());
    evenset::setLanguage (0);

    // While exporting, nothing changes.
    main.openFile (setRecording().file);
    ASSERT_TRUE (waitForPlan (main));
    const auto loaded = main.currentAnalysis;
    const auto generation = main.generation;
    main.state = State::exporting;
    main.reportUnreadableFile();
    EXPECT_EQ (main.currentAnalysis, loaded);
    EXPECT_TRUE (main.message.isEmpty());
    EXPECT_EQ (main.generation, generation);
    main.state = State::ready;
}

TEST_F (MainComponentTest, CancellingTheFirstMeasurementReturnsToTheEmptyWindow)
{
    MainComponent main (false);
    PlanBuildCounter builds (main);
    main.message = "an old message";

    main.openFile (setRecording().file);
    EXPECT_TRUE (main.message.isEmpty());
    main.cancelJob();
    ASSERT_TRUE (waitWhileMeasuring (main));

    EXPECT_EQ (main.state, State::empty);
    EXPECT_TRUE (main.message.isEmpty());
    EXPECT_EQ (main.currentAnalysis, nullptr);
    EXPECT_FALSE (main.busyOverlay.isVisible());
    EXPECT_EQ (builds.buildsAsked(), 0);
    EXPECT_EQ (main.plan, nullptr);
}

TEST_F (MainComponentTest, ResultsAndPlansOfAnOlderGenerationAreDropped)
{
    MainComponent main (false);
    TempFolder other;
    const auto first = shortRecording (other, "first.wav");
    const auto second = shortRecording (other, "second.flac");

    // The first job is cancelled and joined before the second starts; its result
    // carries generation 1 and never shows.
    main.openFile (first);
    main.openFile (second);
    EXPECT_EQ (main.generation, 2);
    ASSERT_TRUE (waitForPlan (main));
    ASSERT_TRUE (pumpPendingMessages());
    EXPECT_EQ (main.currentAnalysis->file, second);
    EXPECT_EQ (main.state, State::ready);

    const auto current = main.currentAnalysis;
    const auto currentPlan = main.plan;

    // A late measurement of an older generation changes nothing.
    auto stale = std::make_shared<evenset::Analysis> (*current);
    stale->file = first;
    main.analysisFinished (stale, {}, main.generation - 1);
    main.analysisFinished (nullptr, "Reading the file failed part-way. Is it complete?", main.generation - 1);
    EXPECT_EQ (main.currentAnalysis, current);
    EXPECT_TRUE (main.message.isEmpty());
    EXPECT_EQ (main.state, State::ready);

    // So does a plan of an older generation, and one that arrives with nothing loaded.
    const auto other1 = evenset::buildPlan (*current, main.settings);
    main.planReady (other1, main.generation - 1);
    EXPECT_EQ (main.plan, currentPlan);

    main.openFile (first);
    const auto measuring = main.generation;
    main.planReady (other1, measuring - 1);
    main.planReady (other1, measuring);
    EXPECT_EQ (main.plan, nullptr);
    ASSERT_TRUE (waitForPlan (main));
    EXPECT_EQ (main.currentAnalysis->file, first);
}

TEST_F (MainComponentTest, ThePlanThreadBuildsOnlyTheNewestOfManyRequests)
{
    MainComponent main (false);
    main.openFile (setRecording().file);
    ASSERT_TRUE (waitForPlan (main));

    // From here every build is counted, and the first one waits until told to go on.
    std::mutex mutex;
    std::vector<float> built;
    juce::WaitableEvent started, release;
    main.planWorker->build = [&] (const evenset::Analysis& analysis, evenset::PlanSettings s)
    {
        bool first;
        {
            std::lock_guard<std::mutex> lock (mutex);
            first = built.empty();
            built.push_back (s.rangeDb);
        }
        if (first)
        {
            started.signal();
            release.wait (60000);
        }
        return evenset::buildPlan (analysis, s);
    };

    main.rangeKnob.slider.setValue (2.0, juce::sendNotificationSync);
    ASSERT_TRUE (started.wait (60000));

    // Fifty knob values while that build runs.
    for (int i = 0; i < 50; ++i)
        main.rangeKnob.slider.setValue (3.0 + 0.5 * (i % 18), juce::sendNotificationSync);
    const auto last = (float) main.rangeKnob.slider.getValue();
    release.signal();

    ASSERT_TRUE (pumpMessagesUntil ([&] { return main.plan != nullptr && main.plan->settings.rangeDb == last; }, 30000));

    // Nothing more waits to be built.
    {
        const juce::ScopedLock sl (main.planWorker->lock);
        EXPECT_EQ (main.planWorker->pendingAnalysis, nullptr);
    }
    std::lock_guard<std::mutex> lock (mutex);
    ASSERT_EQ (built.size(), 2u);
    EXPECT_EQ (built[0], 2.0f);
    EXPECT_EQ (built[1], last);
    EXPECT_EQ (main.plan->settings.rangeDb, last);
}

TEST_F (MainComponentTest, ABuildThatANewerRequestOvertakesStopsAndPostsNothing)
{
    MainComponent main (false);
    main.openFile (setRecording().file);
    ASSERT_TRUE (waitForPlan (main));

    // The first build from here waits, as a long one would, until a newer request comes,
    // then goes on with the plan thread's own stop flag.
    auto& worker = *main.planWorker;
    std::atomic<int> builds { 0 };
    std::atomic<bool> overtaken { false };
    juce::WaitableEvent started;
    worker.build = [&] (const evenset::Analysis& analysis, evenset::PlanSettings s)
    {
        if (builds++ == 0)
        {
            started.signal();
            const auto end = juce::Time::getMillisecondCounter() + 60000;
            while (! worker.superseded && juce::Time::getMillisecondCounter() < end)
                juce::Thread::sleep (1);
            overtaken = worker.superseded.load();
        }
        return evenset::buildPlan (analysis, s, &worker.superseded);
    };

    main.rangeKnob.slider.setValue (2.0, juce::sendNotificationSync);
    ASSERT_TRUE (started.wait (60000));
    main.rangeKnob.slider.setValue (9.0, juce::sendNotificationSync);

    bool sawTheFirst = false;
    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    {
                                        sawTheFirst = sawTheFirst || (main.plan != nullptr && main.plan->settings.rangeDb == 2.0f);
                                        return main.plan != nullptr && main.plan->settings.rangeDb == 9.0f;
                                    },
                                    30000));
    EXPECT_TRUE (overtaken);
    EXPECT_FALSE (sawTheFirst);
    EXPECT_EQ (builds, 2);
    EXPECT_EQ (main.plan->settings.rangeDb, 9.0f);

    // The one request there is builds to the end.
    main.rangeKnob.slider.setValue (4.0, juce::sendNotificationSync);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return main.plan->settings.rangeDb == 4.0f; }, 30000));
    EXPECT_FALSE (worker.superseded);
}

// While the knobs turn, a build fills the limiter curve of a plan that the player and the
// views have let go of instead of fresh memory; once no request has come for a while,
// the curves kept for the next builds are freed.
TEST_F (MainComponentTest, PlansFillTheCurvesOfPlansLetGoOfUntilTheKnobsRest)
{
    MainComponent main (false);
    main.openFile (setRecording().file);
    ASSERT_TRUE (waitForPlan (main));
    auto& memory = *main.planWorker->memory;

    std::set<const float*> curves { main.plan->limiterGain.data() };
    for (const double range : { 2.0, 3.0, 4.0 })
    {
        main.rangeKnob.slider.setValue (range, juce::sendNotificationSync);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return main.plan->settings.rangeDb == (float) range; }, 30000));
        curves.insert (main.plan->limiterGain.data());
    }
    ASSERT_TRUE (pumpMessagesUntil ([&] { return memory.keptBytes() > 0; }, 60000)) << "the player let go of no plan";

    main.rangeKnob.slider.setValue (5.0, juce::sendNotificationSync);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return main.plan->settings.rangeDb == 5.0f; }, 30000));
    EXPECT_EQ (curves.count (main.plan->limiterGain.data()), 1u);

    EXPECT_TRUE (pumpMessagesUntil ([&] { return memory.keptBytes() == 0; },
                                    MainComponent::PlanWorker::keepCurvesMs + 60000));
}

// A recording opened while the window is shown but not yet painted (one named at
// launch) is measured once the window has painted: its workers leave the processor to
// that paint. Until the message loop runs, nothing paints and nothing is measured.
TEST_F (MainComponentTest, ARecordingOpenedBeforeTheFirstPaintIsMeasuredAfterIt)
{
    const auto file = shortRecording (temp, "first.wav");
    juce::DocumentWindow window ("Evenset", juce::Colours::black, 0);
    auto* main = new MainComponent (false);
    window.setContentOwned (main, true);
    window.setVisible (true);
    ASSERT_TRUE (main->isShowing());

    // The job gives the paint two seconds at least, counted from its start: a reading
    // taken within a second of the request, and known to be so because the clock is
    // read after it, sees no measurement however long this thread is held up.
    const auto end = juce::Time::getMillisecondCounter() + 1000;
    main->openFile (file);
    for (;;)
    {
        const bool measured = main->progress.load() >= 1.0;
        if (juce::Time::getMillisecondCounter() >= end)
            break;
        ASSERT_FALSE (measured) << "measured before the first paint";
        juce::Thread::sleep (5);
    }
    EXPECT_FALSE (main->paintedOnce->wait (0));

    ASSERT_TRUE (waitWhileMeasuring (*main));
    EXPECT_TRUE (main->paintedOnce->wait (0));
    ASSERT_NE (main->currentAnalysis, nullptr);
    EXPECT_EQ (main->currentAnalysis->file, file);
}

TEST_F (MainComponentTest, MP3OutputPlansWithTheCeilingAtMostMinusTwo)
{
    MainComponent main (false);
    main.openFile (setRecording().file);
    ASSERT_TRUE (waitForPlan (main));

    struct Case
    {
        int format;
        float ceiling;
        float planned;
    };
    const Case cases[] = { { 4, -0.1f, -2.0f }, { 4, -1.0f, -2.0f }, { 4, -2.5f, -2.5f }, { 3, -0.1f, -0.1f }, { 0, -0.5f, -0.5f } };

    for (const auto& c : cases)
    {
        main.outputFormat = c.format;
        main.settings.ceilingDb = c.ceiling;
        main.requestPlan();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return main.plan->settings.ceilingDb == c.planned; }, 30000))
            << c.format << " " << c.ceiling;
    }

    // A request without a measurement does nothing.
    MainComponent empty (false);
    PlanBuildCounter builds (empty);
    empty.requestPlan();
    EXPECT_EQ (builds.buildsAsked(), 0);
    EXPECT_EQ (empty.plan, nullptr);
}

TEST_F (MainComponentTest, ACutIsAppliedMeasuredAndReset)
{
    MainComponent main (false);
    main.openFile (setRecording().file);
    ASSERT_TRUE (waitForPlan (main));
    const auto whole = main.currentAnalysis;
    const double rate = whole->sampleRate;

    main.cutButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (main.cutMode);
    EXPECT_TRUE (main.cutView.isVisible());
    EXPECT_FALSE (main.rideView.isVisible());
    EXPECT_FALSE (main.originalButton.isEnabled());
    EXPECT_FALSE (main.isCutPending());

    // Within 0.05 s of the measured part nothing is pending.
    main.cutView.setCut (0.04, (double) whole->length / rate - 0.04);
    EXPECT_FALSE (main.isCutPending());

    main.cutView.setCut (90.0, 400.0);
    EXPECT_TRUE (main.isCutPending());
    main.applyCut();
    EXPECT_EQ (main.state, State::measuring);
    EXPECT_EQ (main.generation, 2);
    EXPECT_TRUE (main.busyOverlay.isVisible());

    ASSERT_TRUE (waitForPlan (main));
    EXPECT_FALSE (main.cutMode);
    EXPECT_TRUE (main.rideButton.getToggleState());
    EXPECT_EQ (main.originalAnalysis, whole);
    EXPECT_EQ (main.currentAnalysis->start, (int64_t) (90.0 * rate));
    EXPECT_EQ (main.currentAnalysis->length, (int64_t) (310.0 * rate));
    EXPECT_EQ (main.plan->length, main.currentAnalysis->length);
    EXPECT_TRUE (main.rideView.isVisible());
    EXPECT_FALSE (main.cutView.isVisible());
    ASSERT_NE (main.rideView.getSummary(), nullptr);
    EXPECT_TRUE (main.rideView.getSummary()->isOf (main.currentAnalysis.get()));
    const auto wholeSummary = main.cutView.getSummary();
    EXPECT_TRUE (wholeSummary->isOf (whole.get()));

    // Reset brings back the whole recording at once and plans it; nothing is measured.
    main.resetCut();
    EXPECT_EQ (main.generation, 3);
    EXPECT_EQ (main.currentAnalysis, whole);
    EXPECT_EQ (main.plan, nullptr);
    EXPECT_EQ (main.state, State::ready);
    EXPECT_DOUBLE_EQ (main.cutView.getCutStart(), 0.0);
    EXPECT_DOUBLE_EQ (main.cutView.getCutEnd(), (double) whole->length / rate);
    EXPECT_EQ (main.rideView.getSummary(), wholeSummary);
    ASSERT_TRUE (waitForPlan (main));
    EXPECT_EQ (main.plan->length, whole->length);

    // Handles on the very edges after a part was cut: back to the whole, no measuring.
    main.cutButton.setToggleState (true, juce::sendNotificationSync);
    main.cutView.setCut (30.0, 200.0);
    main.applyCut();
    ASSERT_TRUE (waitForPlan (main));
    const auto generation = main.generation;
    main.cutButton.setToggleState (true, juce::sendNotificationSync);
    main.cutView.setCut (0.0, (double) whole->length / rate);
    main.applyCut();
    EXPECT_EQ (main.state, State::ready);
    EXPECT_EQ (main.currentAnalysis, whole);
    EXPECT_FALSE (main.cutMode);
    EXPECT_EQ (main.generation, generation + 1);
}

TEST_F (MainComponentTest, AViewButtonWithACutPendingMeasuresThePartThenShowsTheView)
{
    MainComponent main (false);
    main.openFile (setRecording().file);
    ASSERT_TRUE (waitForPlan (main));

    main.cutButton.setToggleState (true, juce::sendNotificationSync);
    main.cutView.setCut (20.0, 300.0);
    main.compareButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (main.state, State::measuring);
    EXPECT_EQ (main.returnView, 1);

    ASSERT_TRUE (waitForPlan (main));
    EXPECT_FALSE (main.cutMode);
    EXPECT_EQ (main.returnView, 0);
    EXPECT_EQ (main.rideView.getMode(), 1);
    EXPECT_TRUE (main.compareButton.getToggleState());
    EXPECT_EQ (main.settingsFile->getValue ("view"), "compare");

    // With the handles on the measured part, RIDE simply leaves cut mode.
    main.cutButton.setToggleState (true, juce::sendNotificationSync);
    const auto generation = main.generation;
    main.rideButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_FALSE (main.cutMode);
    EXPECT_EQ (main.state, State::ready);
    EXPECT_EQ (main.generation, generation);
    EXPECT_EQ (main.rideView.getMode(), 0);
}

TEST_F (MainComponentTest, CancellingACutKeepsCutModeAndWhatWasLoaded)
{
    MainComponent main (false);
    main.openFile (setRecording().file);
    ASSERT_TRUE (waitForPlan (main));
    const auto whole = main.currentAnalysis;

    main.cutButton.setToggleState (true, juce::sendNotificationSync);
    main.cutView.setCut (60.0, 300.0);
    main.applyCut();
    main.cancelJob();
    ASSERT_TRUE (waitWhileMeasuring (main));

    EXPECT_EQ (main.state, State::ready);
    EXPECT_TRUE (main.cutMode);
    EXPECT_TRUE (main.cutView.isVisible());
    EXPECT_EQ (main.currentAnalysis, whole);
    EXPECT_DOUBLE_EQ (main.cutView.getCutStart(), 60.0);
    EXPECT_TRUE (main.message.isEmpty());
}

TEST_F (MainComponentTest, ClosingTheWindowWhileMeasuringJoinsTheJob)
{
    for (int delayMs : { 0, 5, 40 })
    {
        auto main = std::make_unique<MainComponent> (false);
        main->openFile (setRecording().file);
        pumpMessagesFor (delayMs);
        EXPECT_TRUE (main->job.joinable());

        main = nullptr;

        // Whatever the job posted before it ended finds no component.
        EXPECT_TRUE (pumpPendingMessages());
    }
}

TEST_F (MainComponentTest, PathsThatLeadToNoRegularFileGetTheCantReadMessageWhereverTheyComeFrom)
{
    // Each is measured as any file is, and refused before anything opens it: the FIFO
    // would otherwise hold the job in open() for good.
    MainComponent main (false);
    const auto specials = makeSpecialFiles (temp.folder());

    struct Entry
    {
        const char* name;
        std::function<void (const juce::File&)> open;
    };
    const Entry entries[] = {
        { "openFile", [&] (const juce::File& file) { main.openFile (file); } },
        { "drop", [&] (const juce::File& file) { main.filesDropped ({ file.getFullPathName() }, 100, 100); } },
    };

    for (const auto& entry : entries)
    {
        for (const auto& special : specials)
        {
            SCOPED_TRACE (juce::String (entry.name) + ", " + special.kind);
            main.message.clear();
            entry.open (special.file);
            ASSERT_TRUE (waitWhileMeasuring (main, 30000));
            EXPECT_EQ (main.state, State::empty);
            EXPECT_EQ (main.message, "Evenset can't read this file. Use a WAV, AIFF, FLAC or MP3 file.");
        }
    }
}

namespace
{
double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

TEST_F (MainComponentTest, AJobStuckInASystemCallHoldsUpNeitherAnotherRecordingNorClosing)
{
    // The kernel holds each open of these files until their lease breaks, 45 s after the
    // first one: a measurement of either is stuck in open(). Opening another recording
    // and closing the window each wait a bounded time for it, then let it go; the bounds
    // below are far above that wait and well below 45 s.
    const auto first = shortRecording (temp, "held.wav");
    const auto second = shortRecording (temp, "held again.wav");
    BlockedFile firstBlocked (first), secondBlocked (second);
    ASSERT_TRUE (firstBlocked.isHeld() && secondBlocked.isHeld()) << "the file system gives no leases";

    auto main = std::make_unique<MainComponent> (false);
    main->openFile (first);
    ASSERT_TRUE (firstBlocked.waitForBlockedOpen (30000));

    auto start = std::chrono::steady_clock::now();
    main->openFile (setRecording().file);
    EXPECT_LT (secondsSince (start), 30.0);
    ASSERT_TRUE (waitForPlan (*main));
    EXPECT_EQ (main->currentAnalysis->file, setRecording().file);

    main->openFile (second);
    ASSERT_TRUE (secondBlocked.waitForBlockedOpen (30000));
    start = std::chrono::steady_clock::now();
    main = nullptr;
    EXPECT_LT (secondsSince (start), 30.0);
    EXPECT_TRUE (evenset::letGoThreads::any());
    EXPECT_GE (evenset::letGoThreads::running(), 2);

    // Once the files answer, the jobs let go of end by themselves; what they post finds
    // an older generation, or no component at all.
    firstBlocked.release();
    secondBlocked.release();
    EXPECT_TRUE (pumpMessagesUntil ([] { return evenset::letGoThreads::running() == 0; }, 60000));
}

TEST_F (MainComponentTest, DragsDropsAndTheDropZoneClick)
{
    MainComponent main (false);
    const auto set = setRecording().file;

    EXPECT_FALSE (main.isInterestedInFileDrag ({ "/a/notes.txt" }));
    EXPECT_TRUE (main.isInterestedInFileDrag ({ "/a/notes.txt", "/a/SET.WAV" }));
    EXPECT_TRUE (main.isInterestedInFileDrag ({ "/a/x.aifc" }));

    const auto still = evenset::testing::renderComponent (main, juce::Colours::black);
    main.fileDragEnter ({ set.getFullPathName() }, 10, 10);
    EXPECT_TRUE (main.dragHover);
    const auto hover = evenset::testing::renderComponent (main, juce::Colours::black);
    main.fileDragExit ({ set.getFullPathName() });
    EXPECT_FALSE (main.dragHover);

    // The dashed outline turns to the accent colour while a drag hovers.
    const auto zone = main.getMainArea();
    const juce::Rectangle<int> edge (zone.getX(), zone.getY() + 40, 3, zone.getHeight() - 80);
    const auto accentish = [&] (const juce::Image& image)
    { return evenset::testing::countPixelsNear (image, edge, evenset::palette::accent, 80); };
    EXPECT_GT (accentish (hover), accentish (still) + 50);

    // A click outside the main area, or with a job running, opens no dialog.
    const auto clickAt = [&] (int x, int y)
    {
        main.mouseUp (evenset::testing::mouseEventAt (main, { (float) x, (float) y }, {}, 1, { (float) x, (float) y }));
    };
    clickAt (10, 10);
    EXPECT_EQ (main.fileChooser, nullptr);

    // Several files: the first recording among them opens.
    main.fileDragEnter ({}, 0, 0);
    main.filesDropped ({ "/a/notes.txt", set.getFullPathName(), "/a/other.wav" }, 100, 100);
    EXPECT_FALSE (main.dragHover);
    EXPECT_EQ (main.state, State::measuring);
    EXPECT_EQ (main.jobFileName, set.getFileName());
    clickAt (400, 300);
    EXPECT_EQ (main.fileChooser, nullptr);

    main.state = State::exporting;
    EXPECT_FALSE (main.isInterestedInFileDrag ({ "/a/SET.WAV" }));
    main.state = State::measuring;
    ASSERT_TRUE (waitForPlan (main));
}

using SettingsValues = std::vector<std::pair<juce::String, juce::String>>;

// A settings file holding these keys and values, as the program writes one, where the
// program looks for it under the XDG_CONFIG_HOME set now.
void writeSettings (const SettingsValues& values)
{
    juce::XmlElement root ("PROPERTIES");
    for (const auto& [key, text] : values)
    {
        auto* value = root.createNewChildElement ("VALUE");
        value->setAttribute ("name", key);
        value->setAttribute ("val", text);
    }
    const auto file = evenset::settingsFileLocation();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (root.writeTo (file));
}

TEST_F (MainComponentTest, TheWindowIsPaintedInEverySkinAndLanguage)
{
    const auto& set = setRecording();
    const auto folder = evenset::testing::renderedImagesFolder();
    const char* skins[] = { "light", "medium", "dark" };

    for (int language = 0; language < 2; ++language)
    {
        for (int skin = 0; skin < 3; ++skin)
        {
            TempFolder settingsFolder;
            ScopedEnvironment home ("XDG_CONFIG_HOME", settingsFolder.folder().getFullPathName());
            writeSettings ({ { "skin", skins[skin] }, { "language", language == 1 ? "es" : "en" } });

            MainComponent main (false);
            ASSERT_EQ (evenset::getSkin(), skin);
            ASSERT_EQ (evenset::getLanguage(), language);

            const auto name = juce::String ("main-window-") + skins[skin] + (language == 1 ? "-es" : "-en");
            const auto background = juce::Colours::magenta;

            main.message = evenset::tr ("%1 isn't a WAV, AIFF, FLAC or MP3 file.", "notes.txt");
            auto image = evenset::testing::renderComponent (main, background);
            // The component paints every pixel of its area.
            EXPECT_EQ (evenset::testing::countPixelsNear (image, image.getBounds(), background, 0), 0);
            evenset::testing::writePng (image, folder.getChildFile (name + "-empty.png"));

            main.openFile (set.file);
            evenset::testing::writePng (evenset::testing::renderComponent (main, background),
                                        folder.getChildFile (name + "-measuring.png"));
            ASSERT_TRUE (waitForPlan (main));

            // Measured, its plan still on the way.
            const auto planned = main.plan;
            main.plan = nullptr;
            evenset::testing::writePng (evenset::testing::renderComponent (main, background),
                                        folder.getChildFile (name + "-measured.png"));
            main.plan = planned;

            main.outputFormat = 3;
            evenset::testing::writePng (evenset::testing::renderComponent (main, background),
                                        folder.getChildFile (name + "-ready.png"));

            if (language == 0 && skin == 1)
            {
                main.cutButton.setToggleState (true, juce::sendNotificationSync);
                main.cutView.setCut (90.0, 400.0);
                main.applyCut();
                ASSERT_TRUE (waitForPlan (main));
                evenset::testing::writePng (evenset::testing::renderComponent (main, background),
                                            folder.getChildFile (name + "-cut-part.png"));
            }
        }
    }
}

TEST_F (MainComponentTest, TheResultPanelInvitesToOpenASetOnlyWhileNoneIsOpen)
{
    MainComponent main (false);
    // No plan ever arrives: the time between the measurement and the first plan lasts.
    main.planWorker->build = [] (const evenset::Analysis&, evenset::PlanSettings) { return nullptr; };

    // The RESULT panel's line under its header, and how far its dimmed text reaches.
    const juce::Rectangle<int> line (820, 650, 328, 24);
    const auto textWidth = [&]
    {
        const auto image = evenset::testing::renderComponent (main, juce::Colours::black);
        int width = 0;
        for (int x = line.getX(); x < line.getRight(); ++x)
            if (evenset::testing::countPixelsNear (image, line.withX (x).withWidth (1), evenset::palette::textDim, 40) > 0)
                width = x - line.getX() + 1;
        return width;
    };
    const auto longText = [] (int w) { return w > 180; };  // "Open a set to see what Evenset does."
    const auto shortText = [] (int w) { return w > 40 && w < 120; }; // "Measuring..."

    EXPECT_PRED1 (longText, textWidth()) << "empty window";

    main.openFile (setRecording().file);
    ASSERT_EQ (main.state, State::measuring);
    EXPECT_PRED1 (shortText, textWidth()) << "measuring";

    ASSERT_TRUE (waitWhileMeasuring (main));
    ASSERT_EQ (main.state, State::ready);
    ASSERT_NE (main.currentAnalysis, nullptr);
    ASSERT_EQ (main.plan, nullptr);
    EXPECT_EQ (textWidth(), 0) << "measured, waiting for the plan";
}

TEST_F (MainComponentTest, EveryCaptionAndTooltipIsInSpanishAfterALanguageChange)
{
    MainComponent main (false);
    main.setLanguage (1);
    EXPECT_EQ (main.settingsFile->getValue ("language"), "es");

    std::set<juce::String> spanish;
    for (const auto& [english, text] : evenset::translations())
        spanish.insert (text);

    // Every text the window's own children show, as the language change left it. The
    // format button's text carries the menu mark after the format's name; the play
    // button paints no text.
    std::vector<std::pair<juce::String, juce::String>> texts;
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
    {
        if (auto* play = dynamic_cast<PlayButton*> (&c))
            texts.emplace_back (juce::String(), play->getTooltip());
        else if (auto* b = dynamic_cast<juce::Button*> (&c))
            texts.emplace_back (b->getButtonText().upToLastOccurrenceOf (juce::String::fromUTF8 (" \xe2\x96\xbc"), false, false),
                                b->getTooltip());
        else if (auto* s = dynamic_cast<juce::Slider*> (&c))
            texts.emplace_back (juce::String(), s->getTooltip());
        else if (auto* t = dynamic_cast<juce::SettableTooltipClient*> (&c))
            texts.emplace_back (juce::String(), t->getTooltip());

        for (auto* child : c.getChildren())
            collect (*child);
    };
    collect (main);

    int checked = 0;
    for (const auto& [caption, tooltip] : texts)
    {
        for (const auto& text : { caption, tooltip })
        {
            if (text.isEmpty() || text == "x" || text == juce::String::fromUTF8 ("\xc3\x97"))
                continue;
            EXPECT_EQ (spanish.count (text), 1u) << "not in Spanish: " << text;
            ++checked;
        }
    }
    EXPECT_GT (checked, 35);

    main.setLanguage (0);
    EXPECT_EQ (main.openButton.getButtonText(), "OPEN SET");
    EXPECT_EQ (main.revealButton.getButtonText(), "SHOW IN FOLDER");
}

// The keys are Ctrl+O and Ctrl+E on this system, and the tooltips say so in both
// languages.
TEST_F (MainComponentTest, TheShortcutsTooltipsNameTheCtrlKey)
{
    MainComponent main (false);
    for (int language : { 0, 1 })
    {
        SCOPED_TRACE (language);
        main.setLanguage (language);
        EXPECT_TRUE (main.openButton.getTooltip().endsWith ("(Ctrl+O)")) << main.openButton.getTooltip();
        EXPECT_TRUE (main.exportButton.getTooltip().endsWith ("(Ctrl+E)")) << main.exportButton.getTooltip();

        std::function<void (juce::Component&)> check = [&] (juce::Component& c)
        {
            if (auto* t = dynamic_cast<juce::SettableTooltipClient*> (&c))
            {
                EXPECT_FALSE (t->getTooltip().contains ("Cmd")) << t->getTooltip();
            }
            for (auto* child : c.getChildren())
                check (*child);
        };
        check (main);
    }
    main.setLanguage (0);
}

TEST_F (MainComponentTest, ASkinChangeRepaintsTheWindowInTheNewSkinAndIsStored)
{
    MainComponent main (false);
    ASSERT_EQ (evenset::getSkin(), 1);
    const auto wood = evenset::testing::renderComponent (main, juce::Colours::magenta);

    main.setSkin (2);
    EXPECT_EQ (main.settingsFile->getValue ("skin"), "dark");
    const auto dark = evenset::testing::renderComponent (main, juce::Colours::magenta);

    // The background between the header and the cards, and a card's face, follow the skin.
    const juce::Rectangle<int> background (500, 2, 100, 10);
    const juce::Rectangle<int> resultCard (900, 740, 200, 10);
    for (const auto& area : { background, resultCard })
    {
        EXPECT_LT (evenset::testing::countPixelsNear (dark, area, wood.getPixelAt (area.getCentreX(), area.getCentreY()), 8),
                   area.getWidth() * area.getHeight() / 2);
    }
    EXPECT_GT (evenset::testing::countPixelsNear (dark, resultCard, evenset::palette::card, 24), 1000);
    EXPECT_EQ (main.exportButton.findColour (juce::TextButton::buttonColourId), evenset::palette::accent);
}

namespace
{
using evenset::fixtures::FakeBrowserLauncher;
using evenset::fixtures::LocalHttpServer;
using evenset::testing::AlertRecorder;

// A menu as one line: "[header]", "id text" with " *" when ticked, "text {submenu}",
// "---" for a separator.
juce::String describeMenu (const juce::PopupMenu& menu)
{
    juce::StringArray parts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            parts.add ("[" + item.text + "]");
        else if (item.isSeparator)
            parts.add ("---");
        else if (item.subMenu != nullptr)
            parts.add (item.text + " {" + describeMenu (*item.subMenu) + "}");
        else
            parts.add (juce::String (item.itemID) + " " + item.text + (item.isTicked ? " *" : "")
                       + (item.isEnabled ? "" : " (disabled)"));
    }
    return parts.joinIntoString (" | ");
}

// What the settings file on disk holds under a key, once every save handed over so far
// is written; "(none)" when the key is missing.
juce::String storedValue (MainComponent& main, const char* key)
{
    main.settingsFile->flush();
    if (const auto xml = juce::parseXML (main.settingsFile->getFile()))
        for (auto* value : xml->getChildIterator())
            if (value->getStringAttribute ("name") == key)
                return value->getStringAttribute ("val");
    return "(none)";
}

juce::String releaseAnswer (const juce::String& version)
{
    return "{\"evenset\":{\"version\":\"" + version
           + "\",\"page\":\"https://example.org/notes\",\"windows\":\"https://example.org/setup.exe\"}}";
}

int requestsFor (const LocalHttpServer& server, const juce::String& path)
{
    int count = 0;
    for (const auto& head : server.requestHeads())
        count += head.startsWith ("GET " + path + " ") ? 1 : 0;
    return count;
}

juce::DialogWindow* dialogOf (MainComponent& main)
{
    return main.audioOutputDialog.getComponent();
}

void pressEscape (juce::Component& component)
{
    component.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
}
} // namespace

TEST_F (MainComponentTest, TheSettingsMenuListsItsItemsWithTheCurrentChoicesTicked)
{
    const juce::String version ("EVENSET 1.0.4");
    const juce::String site (EVENSET_MAKER_DOMAIN);

    {
        MainComponent main (false);
        EXPECT_EQ (describeMenu (main.makeSettingsMenu()),
                   "[" + version + "] | 1 Audio output... | Skin {10 Light | 11 Medium (wood) * | 12 Dark} | "
                   "Language {30 English * | 31 " + juce::String::fromUTF8 ("Espa\xc3\xb1ol") + "} | "
                   "2 Reset the knobs | 40 Check for updates now | 41 Check for updates automatically * | --- | 3 " + site);
    }

    // Dark, Spanish and no automatic checks, as stored: the menu is built afresh each
    // time, so it shows what is current.
    writeSettings ({ { "skin", "dark" }, { "language", "es" }, { "autoUpdateCheck", "0" } });
    MainComponent main (false);
    using evenset::tr;
    const auto expected = "[" + version + "] | 1 " + tr ("Audio output...") + " | " + tr ("Skin") + " {10 " + tr ("Light")
                          + " | 11 " + tr ("Medium (wood)") + " | 12 " + tr ("Dark") + " *} | " + tr ("Language")
                          + " {30 English | 31 " + juce::String::fromUTF8 ("Espa\xc3\xb1ol") + " *} | 2 "
                          + tr ("Reset the knobs") + " | 40 " + tr ("Check for updates now") + " | 41 "
                          + tr ("Check for updates automatically") + " | --- | 3 " + site;
    EXPECT_EQ (describeMenu (main.makeSettingsMenu()), expected);
    EXPECT_TRUE (expected.contains ("12 Oscuro *"));

    main.settingsMenuItemChosen (41);
    EXPECT_TRUE (describeMenu (main.makeSettingsMenu()).contains ("41 " + tr ("Check for updates automatically") + " *"));
    main.settingsMenuItemChosen (10);
    main.settingsMenuItemChosen (30);
    EXPECT_TRUE (describeMenu (main.makeSettingsMenu()).contains ("{10 Light * | 11 Medium (wood) | 12 Dark}"));
    EXPECT_TRUE (describeMenu (main.makeSettingsMenu()).contains ("{30 English * |"));
}

TEST_F (MainComponentTest, SettingsOpensItsMenuAtTheButtonAndTheChosenItemIsCarriedOut)
{
    MainComponent main (false);
    main.addToDesktop (0);
    main.setVisible (true);

    const auto findMenu = []() -> juce::Component*
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu" && c->isVisible())
                return c;
        return nullptr;
    };

    // The menu closes itself at its timer's next tick when no window of the program has
    // the keyboard focus. Whether one has depends on the other programs on the display
    // (their windows, the pointer), so the menu is looked at and driven before the
    // message loop runs again, and the test holds either way.
    main.settingsButton.onClick();
    auto* menu = findMenu();
    ASSERT_NE (menu, nullptr);
    // Under the button, at its left edge.
    const auto button = main.settingsButton.getScreenBounds();
    EXPECT_GE (menu->getScreenY(), button.getBottom() - 2);
    EXPECT_LE (std::abs (menu->getScreenX() - button.getX()), 8);

    // The first item is the audio output dialog: the keyboard picks it as a user could.
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return dialogOf (main) != nullptr; }, 30000));
    EXPECT_EQ (findMenu(), nullptr);

    pressEscape (*dialogOf (main));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return dialogOf (main) == nullptr; }, 30000));

    // Dismissed: nothing happens.
    const auto before = main.settingsFile->getAllProperties().getDescription();
    main.settingsButton.onClick();
    ASSERT_NE (findMenu(), nullptr);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    ASSERT_TRUE (pumpPendingMessages());
    EXPECT_EQ (main.settingsFile->getAllProperties().getDescription(), before);
    EXPECT_EQ (dialogOf (main), nullptr);
    main.removeFromDesktop();
}

TEST_F (MainComponentTest, EachSettingsMenuItemDoesItsOwnThingAndNoOtherIdDoesAnything)
{
    FakeBrowserLauncher launcher (true);
    MainComponent main (false);

    struct Case
    {
        int id;
        int skin, language;
        const char *storedSkin, *storedLanguage, *storedAutoCheck;
    };
    // Each case starts from what the case before it left.
    const Case cases[] = {
        { 12, 2, 0, "dark", "(none)", "(none)" },
        { 12, 2, 0, "dark", "(none)", "(none)" }, // the current skin again: applied and stored again
        { 10, 0, 0, "light", "(none)", "(none)" },
        { 11, 1, 0, "medium", "(none)", "(none)" },
        { 31, 1, 1, "medium", "es", "(none)" },
        { 30, 1, 0, "medium", "en", "(none)" },
        { 41, 1, 0, "medium", "en", "0" },
        { 41, 1, 0, "medium", "en", "1" },
        { 41, 1, 0, "medium", "en", "0" },
        // Ids no item has, and a dismissed menu.
        { 0, 1, 0, "medium", "en", "0" },
        { 4, 1, 0, "medium", "en", "0" },
        { 9, 1, 0, "medium", "en", "0" },
        { 13, 1, 0, "medium", "en", "0" },
        { 29, 1, 0, "medium", "en", "0" },
        { 32, 1, 0, "medium", "en", "0" },
        { 42, 1, 0, "medium", "en", "0" },
        { -1, 1, 0, "medium", "en", "0" },
    };

    for (const auto& c : cases)
    {
        const auto targetBefore = main.settings.targetLufs;
        main.settingsMenuItemChosen (c.id);
        ASSERT_TRUE (pumpPendingMessages());

        EXPECT_EQ (evenset::getSkin(), c.skin) << c.id;
        EXPECT_EQ (evenset::getLanguage(), c.language) << c.id;
        EXPECT_EQ (storedValue (main, "skin"), c.storedSkin) << c.id;
        EXPECT_EQ (storedValue (main, "language"), c.storedLanguage) << c.id;
        EXPECT_EQ (storedValue (main, "autoUpdateCheck"), c.storedAutoCheck) << c.id;
        EXPECT_EQ (main.settingsButton.getButtonText(), c.language == 1 ? "AJUSTES" : "SETTINGS") << c.id;
        EXPECT_EQ (main.exportButton.findColour (juce::TextButton::buttonColourId), evenset::palette::accent) << c.id;
        EXPECT_EQ (main.settings.targetLufs, targetBefore) << c.id;
        EXPECT_EQ (dialogOf (main), nullptr) << c.id;
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << c.id;
        EXPECT_FALSE (main.updateNotice.isVisible()) << c.id;
    }
    EXPECT_FALSE (launcher.log().exists());

    // The maker's web site opens in the browser.
    main.settingsMenuItemChosen (3);
    const auto opened = launcher.waitForOpened (1);
    ASSERT_EQ (opened.size(), 1);
    EXPECT_EQ (opened[0], evenset::updates::makerHomePage());
    EXPECT_TRUE (opened[0].startsWith ("https://" EVENSET_MAKER_DOMAIN));
}

TEST_F (MainComponentTest, SkinAndLanguageChosenInTheMenuAreThereAtTheNextStart)
{
    struct Case
    {
        int skinItem, languageItem;
        int skin, language;
        const char* settingsCaption;
    };
    const Case cases[] = { { 12, 31, 2, 1, "AJUSTES" }, { 10, 30, 0, 0, "SETTINGS" }, { 11, 31, 1, 1, "AJUSTES" } };

    for (const auto& c : cases)
    {
        {
            MainComponent main (false);
            main.setVisible (true);
            evenset::testing::RepaintRecorder repaints (main);

            main.settingsMenuItemChosen (c.skinItem);
            // DOWNLOAD of the update notice follows the skin too.
            EXPECT_EQ (main.updateNotice.downloadButton.findColour (juce::TextButton::textColourOffId),
                       c.skin == 1 ? juce::Colour (0xff24180c) : juce::Colours::black);
            EXPECT_NE (std::find (repaints.areas().begin(), repaints.areas().end(), main.getLocalBounds()),
                       repaints.areas().end());
            repaints.clear();
            main.settingsMenuItemChosen (c.languageItem);
            EXPECT_NE (std::find (repaints.areas().begin(), repaints.areas().end(), main.getLocalBounds()),
                       repaints.areas().end());

            // On disk before the window goes.
            EXPECT_EQ (storedValue (main, "skin"), evenset::skinSettingName (c.skin));
            EXPECT_EQ (storedValue (main, "language"), c.language == 1 ? "es" : "en");
        }

        // Another start, with the process-wide choices set otherwise.
        evenset::setSkin ((c.skin + 1) % 3);
        evenset::setLanguage (1 - c.language);
        MainComponent again (false);
        EXPECT_EQ (evenset::getSkin(), c.skin);
        EXPECT_EQ (evenset::getLanguage(), c.language);
        EXPECT_EQ (again.settingsButton.getButtonText(), c.settingsCaption);
        EXPECT_EQ (again.revealButton.getButtonText(),
                   c.language == 1 ? "MOSTRAR EN LA CARPETA" : "SHOW IN FOLDER");
        EXPECT_EQ (again.exportButton.findColour (juce::TextButton::buttonColourId), evenset::palette::accent);
        EXPECT_EQ (again.updateNotice.downloadButton.findColour (juce::TextButton::textColourOffId),
                   c.skin == 1 ? juce::Colour (0xff24180c) : juce::Colours::black);
        const auto menu = describeMenu (again.makeSettingsMenu());
        EXPECT_TRUE (menu.contains (juce::String (10 + c.skin) + " " + evenset::getSkinName (c.skin) + " *")) << menu;
        EXPECT_TRUE (menu.contains (c.language == 0 ? juce::String ("30 English *")
                                                    : "31 " + juce::String::fromUTF8 ("Espa\xc3\xb1ol") + " *"))
            << menu;
    }
}

TEST_F (MainComponentTest, ResetTheKnobsPutsThemBackAndKeepsTheTargetThatIsShown)
{
    const auto& set = setRecording();

    for (const bool planned : { true, false })
    {
        TempFolder settingsFolder;
        ScopedEnvironment config ("XDG_CONFIG_HOME", settingsFolder.folder().getFullPathName());
        MainComponent main (false);
        if (planned)
        {
            main.openFile (set.file);
            ASSERT_TRUE (waitForPlan (main));
        }

        // AUTO off at -20, every other knob away from where a reset puts it.
        main.settings = { false, -20.0f, 0.5f, 9.0f, 2, -1.5f, 3.0f, 5.0f, 8.0f };
        main.updateControls();
        main.knobsChanged();
        if (planned)
        {
            ASSERT_TRUE (pumpMessagesUntil ([&] { return main.plan->settings.ride == 2; }, 30000));
        }
        EXPECT_EQ (storedValue (main, "autoTarget"), "0");

        // What TARGET shows: the set's own target (below the knob's range, where the knob
        // sits at its end).
        const auto shown = planned ? main.plan->autoTargetLufs : -20.0f;
        if (planned)
        {
            EXPECT_GT (std::abs (shown + 20.0f), 0.5f) << "the set's own target should differ from -20";
        }

        main.settingsMenuItemChosen (2);

        const auto& s = main.settings;
        EXPECT_TRUE (s.autoTarget);
        EXPECT_FLOAT_EQ (s.targetLufs, shown) << planned;
        EXPECT_FLOAT_EQ ((float) main.targetKnob.getValue(), shown) << planned;
        EXPECT_NEAR (main.targetKnob.slider.getValue(), juce::jlimit (-24.0f, -6.0f, shown), 0.051) << planned;
        EXPECT_FLOAT_EQ (s.amount, 1.0f);
        EXPECT_FLOAT_EQ (s.rangeDb, 6.0f);
        EXPECT_EQ (s.ride, 1);
        EXPECT_FLOAT_EQ (s.ceilingDb, -0.1f);
        EXPECT_FLOAT_EQ (s.limitDb, 1.0f);
        EXPECT_FLOAT_EQ (s.fadeInSeconds, 0.0f);
        EXPECT_FLOAT_EQ (s.fadeOutSeconds, 0.0f);

        EXPECT_TRUE (main.autoButton.getToggleState());
        EXPECT_TRUE (main.rideStyleButtons[1].getToggleState());
        EXPECT_FALSE (main.rideStyleButtons[2].getToggleState());
        EXPECT_EQ (main.amountKnob.slider.getValue(), 100.0);
        EXPECT_EQ (main.rangeKnob.slider.getValue(), 6.0);
        EXPECT_NEAR (main.ceilingKnob.slider.getValue(), -0.1, 1e-9);
        EXPECT_EQ (main.limitKnob.slider.getValue(), 1.0);
        EXPECT_EQ (main.fadeInKnob.slider.getValue(), 0.0);
        EXPECT_EQ (main.fadeOutKnob.slider.getValue(), 0.0);

        // Saved at once.
        EXPECT_EQ (storedValue (main, "autoTarget"), "1");
        EXPECT_EQ (storedValue (main, "ride"), "1");
        EXPECT_EQ (storedValue (main, "amount").getDoubleValue(), 1.0);
        EXPECT_EQ (storedValue (main, "fadeOutSeconds").getDoubleValue(), 0.0);
        EXPECT_FLOAT_EQ ((float) storedValue (main, "targetLufs").getDoubleValue(), shown);

        // A plan for the reset knobs follows.
        if (planned)
        {
            ASSERT_TRUE (pumpMessagesUntil ([&] { return main.plan->settings.ride == 1; }, 30000));
            EXPECT_TRUE (main.plan->settings.autoTarget);
            EXPECT_FLOAT_EQ (main.plan->settings.amount, 1.0f);
            EXPECT_FLOAT_EQ (main.plan->settings.fadeInSeconds, 0.0f);
        }
    }
}

TEST_F (MainComponentTest, TheAudioOutputDialogOpensWithoutADeviceAndGoesWithTheWindow)
{
    // Without an audio output opened, and with whatever this machine has (usually none).
    for (const bool audio : { false, true })
    {
        TempFolder settingsFolder;
        ScopedEnvironment config ("XDG_CONFIG_HOME", settingsFolder.folder().getFullPathName());
        auto main = std::make_unique<MainComponent> (audio);
        main->settingsMenuItemChosen (1);
        auto* dialog = dialogOf (*main);
        ASSERT_NE (dialog, nullptr) << audio;
        EXPECT_TRUE (dialog->isVisible());
        EXPECT_TRUE (dialog->isCurrentlyModal());
        EXPECT_EQ (dialog->getName(), "Audio output") << audio;
        EXPECT_FALSE (dialog->isResizable());
        EXPECT_TRUE (dialog->isUsingNativeTitleBar());
        EXPECT_EQ (dialog->getBackgroundColour(), evenset::palette::card);

        auto* panel = dynamic_cast<AudioOutputPanel*> (dialog->getContentComponent());
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getWidth(), 520);
        EXPECT_EQ (panel->getHeight(), 320);
        EXPECT_EQ (dialog->getContentComponentBorder().getTopAndBottom() + 320, dialog->getHeight());
        EXPECT_TRUE (panel->getLocalBounds().contains (panel->selector.getBounds().withHeight (1)));
        const auto image = evenset::testing::renderComponent (*dialog, juce::Colours::magenta);
        // The selector shows on the card colour; nothing is left unpainted.
        EXPECT_EQ (evenset::testing::countPixelsNear (image, image.getBounds(), juce::Colours::magenta, 0), 0);
        evenset::testing::writePng (image, evenset::testing::renderedImagesFolder().getChildFile (
                                               juce::String ("audio-output-dialog-") + (audio ? "device" : "none") + ".png"));
        if (! audio)
        {
            EXPECT_EQ (main->player->deviceManager.getCurrentAudioDevice(), nullptr);
        }

        // Escape closes it; nothing is stored.
        pressEscape (*dialog);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return dialogOf (*main) == nullptr; }, 30000));
        EXPECT_FALSE (main->settingsFile->getFile().loadFileAsString().containsIgnoreCase ("audio"));

        // Open again, in Spanish, and left open when the window closes: it closes with
        // the window, before the player it shows goes.
        main->setLanguage (1);
        main->settingsMenuItemChosen (1);
        juce::Component::SafePointer<juce::DialogWindow> open (dialogOf (*main));
        ASSERT_NE (open, nullptr);
        EXPECT_EQ (open->getName(), "Salida de audio");
        main.reset();
        EXPECT_EQ (open, nullptr);
        ASSERT_TRUE (pumpPendingMessages());
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    }
}

TEST_F (MainComponentTest, ShowInFolderOpensTheFolderOfTheExportedFile)
{
    FakeBrowserLauncher launcher (true);
    MainComponent main (false);
    EXPECT_EQ (main.revealButton.getButtonText(), "SHOW IN FOLDER");

    // Folder names a shell would read as commands or quotes are passed on as they are.
    const char* const names[] = { "Sets", "Mix \"Live\" $(touch pwned) `touch pwned` \\ 100% + a&b;c",
                                  "Sesi\xc3\xb3n 'nocturna' #2" };
    int count = 0;
    for (const auto* name : names)
    {
        const auto folder = temp.folder().getChildFile (juce::String::fromUTF8 (name));
        ASSERT_TRUE (folder.createDirectory()) << name;
        const auto file = folder.getChildFile ("set (Leveled).wav");
        ASSERT_TRUE (file.replaceWithText ("x"));

        main.exportedFile = file;
        main.revealButton.triggerClick();
        const auto opened = launcher.waitForOpened (++count);
        ASSERT_EQ (opened.size(), count) << name;
        EXPECT_TRUE (opened[count - 1].startsWith ("file:///")) << opened[count - 1];
        EXPECT_EQ (juce::URL::removeEscapeChars (opened[count - 1].fromFirstOccurrenceOf ("file://", false, false)),
                   folder.getFullPathName());
    }
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    EXPECT_FALSE (temp.folder().getChildFile ("pwned").exists());

    // Shown beside the saved line once a set is ready, in both languages.
    main.openFile (setRecording().file);
    ASSERT_TRUE (waitForPlan (main));
    main.exportedFile = temp.folder().getChildFile ("Sets/set (Leveled).wav");
    main.updateControls();
    EXPECT_TRUE (main.revealButton.isVisible());
    for (const int language : { 0, 1 })
    {
        main.setLanguage (language);
        EXPECT_EQ (main.revealButton.getButtonText(), language == 1 ? "MOSTRAR EN LA CARPETA" : "SHOW IN FOLDER");
        const auto image = evenset::testing::renderComponent (main, juce::Colours::black);
        evenset::testing::writePng (image.getClippedImage (main.getTransportArea()),
                                    evenset::testing::renderedImagesFolder().getChildFile (
                                        juce::String ("main-window-show-in-folder-") + (language == 1 ? "es" : "en")
                                        + ".png"));
    }

    // A file deleted meanwhile, or none exported: nothing opens. The folder of a file
    // shown after them is the next thing the launcher is given.
    main.exportedFile.deleteFile();
    main.revealExportedFile();
    main.exportedFile = juce::File();
    main.revealExportedFile();
    const auto shownAfter = temp.folder().getChildFile ("After/set (Leveled).wav");
    ASSERT_TRUE (shownAfter.create());
    main.exportedFile = shownAfter;
    main.revealExportedFile();
    const auto opened = launcher.waitForOpened (count + 1);
    ASSERT_EQ (opened.size(), count + 1);
    EXPECT_EQ (juce::URL::removeEscapeChars (opened[count].fromFirstOccurrenceOf ("file://", false, false)),
               shownAfter.getParentDirectory().getFullPathName());
}

TEST_F (MainComponentTest, AnAutomaticCheckRunsAtStartAtMostOncePerDayAndOffersANewerVersion)
{
    LocalHttpServer server;
    const auto now = juce::Time::currentTimeMillis();
    const juce::int64 hour = 3600 * 1000;

    struct Case
    {
        const char* what;
        SettingsValues settings;
        int status;
        const char* version;
        bool asks, notice, stores;
    };
    const auto lastCheck = [] (juce::int64 t) { return juce::String (t); };
    const Case cases[] = {
        { "first start", {}, 200, "1.0.5", true, true, true },
        { "checked 25 hours ago", { { "lastUpdateCheck", lastCheck (now - 25 * hour) } }, 200, "1.0.5", true, true, true },
        { "checked an hour ago", { { "lastUpdateCheck", lastCheck (now - hour) } }, 200, "1.0.5", false, false, false },
        { "a check time in the future", { { "lastUpdateCheck", lastCheck (now + hour) } }, 200, "1.0.5", true, true, true },
        { "an unreadable check time", { { "lastUpdateCheck", "yesterday" } }, 200, "1.0.5", true, true, true },
        { "automatic checks off", { { "autoUpdateCheck", "0" } }, 200, "1.0.5", false, false, false },
        { "automatic checks on", { { "autoUpdateCheck", "1" } }, 200, "1.0.5", true, true, true },
        { "the version was skipped", { { "skippedVersion", "1.0.5" } }, 200, "1.0.5", true, false, true },
        { "an older version skipped", { { "skippedVersion", "1.0.4" } }, 200, "1.0.5", true, true, true },
        { "up to date", {}, 200, "1.0.4", true, false, true },
        { "the server fails", { { "lastUpdateCheck", lastCheck (now - 25 * hour) } }, 500, "1.0.5", true, false, false },
    };

    std::vector<std::unique_ptr<TempFolder>> folders;
    std::vector<std::unique_ptr<MainComponent>> windows;
    std::vector<juce::String> paths;
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        paths.push_back ("/case" + juce::String ((int) i) + "/latest");
        server.on (paths.back(), [status = c.status, version = juce::String (c.version)] (auto& connection)
                   { connection.answer (status, releaseAnswer (version)); });
    }

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        folders.push_back (std::make_unique<TempFolder>());
        ScopedEnvironment config ("XDG_CONFIG_HOME", folders.back()->folder().getFullPathName());
        writeSettings (cases[i].settings);
        windows.push_back (std::make_unique<MainComponent> (false));
        windows.back()->updateCheckAddress = server.url (paths[i]).toString (false);
    }

    // A check that is due waits three seconds after the start; nothing is asked before.
    // The test calls each waiting check's timer itself rather than wait for it.
    EXPECT_TRUE (server.requestHeads().isEmpty());
    int expected = 0;
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        auto& timer = windows[i]->delayedUpdateCheck;
        EXPECT_EQ (timer.isTimerRunning(), cases[i].asks) << cases[i].what;
        if (timer.isTimerRunning())
        {
            EXPECT_EQ (timer.getTimerInterval(), 3000) << cases[i].what;
            timer.timerCallback();
            ++expected;
        }
    }
    ASSERT_TRUE (pumpMessagesUntil ([&] { return server.requestHeads().size() >= expected; }, 60000));

    // Every answer delivered, and nothing more asked: no check waits any more.
    ASSERT_TRUE (waitForUpdateChecks());
    EXPECT_EQ (server.requestHeads().size(), expected);
    for (const auto& window : windows)
        EXPECT_FALSE (window->delayedUpdateCheck.isTimerRunning());

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        auto& main = *windows[i];
        EXPECT_EQ (requestsFor (server, paths[i]), c.asks ? 1 : 0) << c.what;
        EXPECT_EQ (main.updateNotice.isVisible(), c.notice) << c.what;
        if (c.notice)
        {
            EXPECT_EQ (main.updateNotice.getVersion(), "1.0.5") << c.what;
        }

        const auto stored = storedValue (main, "lastUpdateCheck");
        if (c.stores)
        {
            EXPECT_GE (stored.getLargeIntValue(), now) << c.what;
            EXPECT_LE (stored.getLargeIntValue(), juce::Time::currentTimeMillis()) << c.what;
        }
        else
        {
            juce::String before ("(none)");
            for (const auto& [key, text] : c.settings)
                if (key == "lastUpdateCheck")
                    before = text;
            EXPECT_EQ (stored, before) << c.what;
        }
    }
    // An automatic check never says anything.
    EXPECT_EQ (AlertRecorder::frontAlert(), nullptr);

    // Skipping the offered version stores it at once; a manual check offers it again.
    auto& offered = *windows[0];
    offered.updateNotice.skipButton.triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! offered.updateNotice.isVisible(); }, 30000));
    EXPECT_EQ (storedValue (offered, "skippedVersion"), "1.0.5");

    auto& skipped = *windows[7];
    skipped.settingsMenuItemChosen (40);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return skipped.updateNotice.isVisible(); }, 15000));
    EXPECT_EQ (skipped.updateNotice.getVersion(), "1.0.5");
    EXPECT_EQ (skipped.updateNotice.getBounds(), juce::Rectangle<int> (466, 72, 518, 30));
    EXPECT_EQ (AlertRecorder::frontAlert(), nullptr);
}

TEST_F (MainComponentTest, ACheckOnRequestSaysWhatItFound)
{
    LocalHttpServer server;
    server.on ("/older", [] (auto& c) { c.answer (200, releaseAnswer ("1.0.3")); });
    server.on ("/same", [] (auto& c) { c.answer (200, releaseAnswer ("1.0.4")); });
    server.on ("/newer", [] (auto& c) { c.answer (200, releaseAnswer ("1.0.10")); });
    server.on ("/unusable", [] (auto& c) { c.answer (200, "<html>Maintenance</html>"); });
    server.on ("/broken", [] (auto& c) { c.answer (503, releaseAnswer ("1.0.5")); });

    const juce::String upToDate ("You have the latest version of Evenset (1.0.4).");
    const juce::String unreachable ("Couldn't reach " EVENSET_MAKER_DOMAIN " to check for updates. Please try again later.");

    struct Case
    {
        const char* what;
        juce::URL address;
        int language;
        juce::String title, message; // of the message shown, none when the notice shows
        bool stores;
    };
    const Case cases[] = {
        { "older", server.url ("/older"), 0, "Updates", upToDate, true },
        { "the same", server.url ("/same"), 0, "Updates", upToDate, true },
        { "the same, in Spanish", server.url ("/same"), 1, "Actualizaciones",
          juce::String::fromUTF8 ("Tienes la \xc3\xbaltima versi\xc3\xb3n de Evenset (1.0.4)."), true },
        { "an answer without a release", server.url ("/unusable"), 0, "Updates", upToDate, true },
        { "newer", server.url ("/newer"), 0, {}, {}, true },
        { "a server error", server.url ("/broken"), 0, "Updates", unreachable, false },
        { "nothing listening", juce::URL ("http://127.0.0.1:" + juce::String (LocalHttpServer::closedPort()) + "/latest"),
          0, "Updates", unreachable, false },
        { "nothing listening, in Spanish",
          juce::URL ("http://127.0.0.1:" + juce::String (LocalHttpServer::closedPort()) + "/latest"), 1, "Actualizaciones",
          evenset::translations().at (unreachable), false },
    };

    for (const auto& c : cases)
    {
        TempFolder settingsFolder;
        ScopedEnvironment config ("XDG_CONFIG_HOME", settingsFolder.folder().getFullPathName());
        writeSettings ({ { "autoUpdateCheck", "0" }, { "skippedVersion", "1.0.10" } });
        MainComponent main (false);
        main.setLanguage (c.language);
        main.updateCheckAddress = c.address.toString (false);

        main.settingsMenuItemChosen (40);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return AlertRecorder::frontAlert() != nullptr || main.updateNotice.isVisible(); },
                                        15000))
            << c.what;

        if (c.message.isEmpty())
        {
            // Offered even though it was skipped: the user asked.
            EXPECT_EQ (AlertRecorder::frontAlert(), nullptr) << c.what;
            EXPECT_EQ (main.updateNotice.getVersion(), "1.0.10") << c.what;
        }
        else
        {
            auto* alert = AlertRecorder::frontAlert();
            ASSERT_NE (alert, nullptr) << c.what;
            // The framework keeps the message for assistive technology only.
            EXPECT_EQ (alert->getName(), c.title) << c.what;
            EXPECT_EQ (alert->getDescription(), c.title + ". " + c.message) << c.what;
            EXPECT_FALSE (main.updateNotice.isVisible()) << c.what;
            EXPECT_EQ (alert->getNumButtons(), 1) << c.what;
            EXPECT_TRUE (AlertRecorder::answer ("OK")) << c.what;
        }

        const auto stored = storedValue (main, "lastUpdateCheck");
        EXPECT_EQ (stored != "(none)", c.stores) << c.what << " " << stored;
    }
}

TEST_F (MainComponentTest, AnUpdateResultArrivingAfterTheWindowClosedIsDropped)
{
    LocalHttpServer server;
    std::atomic<bool> answer { false };
    server.on ("/slow", [&] (auto& c)
               {
                   while (! answer && c.waitWhileOpen (20))
                   {
                   }
                   c.answer (200, releaseAnswer ("1.0.5"));
               });

    writeSettings ({ { "autoUpdateCheck", "0" } });
    auto main = std::make_unique<MainComponent> (false);
    main->updateCheckAddress = server.url ("/slow").toString (false);
    main->checkForUpdates (true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return server.requestHeads().size() == 1; }, 60000));

    const auto settings = main->settingsFile->getFile();
    main.reset();
    answer = true;
    ASSERT_TRUE (waitForUpdateChecks());

    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_FALSE (settings.loadFileAsString().contains ("lastUpdateCheck"));
}

namespace
{
// A knob dragged straight up (down for negative pixels) in small steps, as a hand does.
void dragKnob (juce::Slider& slider, float pixelsUp, int steps = 12)
{
    const auto down = slider.getLocalBounds().getCentre().toFloat();
    slider.mouseDown (mouseEventAt (slider, down, leftButton, 1, down));
    for (int i = 1; i <= steps; ++i)
        slider.mouseDrag (mouseEventAt (slider, down.translated (0.0f, -pixelsUp * (float) i / (float) steps), leftButton, 1, down));
    slider.mouseUp (mouseEventAt (slider, down.translated (0.0f, -pixelsUp), {}, 1, down));
}

// Until a plan built with settings that pass the test has arrived.
bool waitForPlanWith (MainComponent& main, const std::function<bool (const evenset::PlanSettings&)>& wanted)
{
    return pumpMessagesUntil ([&] { return main.plan != nullptr && wanted (main.plan->settings); }, 60000);
}

void expectHeard (const MainComponent& main, bool leveled, const juce::String& what)
{
    EXPECT_EQ (main.leveledHeard, leveled) << what;
    EXPECT_EQ (main.player->leveled.load(), leveled) << what;
    EXPECT_EQ (main.rideView.isLeveledHeard(), leveled) << what;
    EXPECT_EQ (main.leveledButton.getToggleState(), leveled) << what;
    EXPECT_EQ (main.originalButton.getToggleState(), ! leveled) << what;
}
} // namespace

TEST_F (MainComponentTest, EveryShortcutDoesWhatItsKeyIsFor)
{
    MainComponent main (false);
    // The transport counts positions once an output has prepared it.
    DeviceSimulator device (*main.player, 44100.0, 512);
    main.openFile (setRecording().file);
    ASSERT_TRUE (waitForPlan (main));
    const double end = (double) main.currentAnalysis->length / main.currentAnalysis->sampleRate;

    int saveDialogs = 0;
    main.saveDialog = [&] (const juce::String&, const juce::File&, const juce::String&, std::function<void (const juce::File&)>)
    { ++saveDialogs; };

    enum Where { ready, cutting, measuring, exporting };
    enum Dialog { noDialog, openDialog, saveDialog };
    const juce::ModifierKeys none, ctrl (juce::ModifierKeys::ctrlModifier), shift (juce::ModifierKeys::shiftModifier),
        alt (juce::ModifierKeys::altModifier);
    const auto key = [] (int code, juce::ModifierKeys mods) { return juce::KeyPress (code, mods, 0); };
    const int space = juce::KeyPress::spaceKey, home = juce::KeyPress::homeKey, leftKey = juce::KeyPress::leftKey,
              rightKey = juce::KeyPress::rightKey;

    // In cut mode the handles stand at 100 s and 400 s before each key. Letters come as
    // the framework gives them, upper or lower case.
    struct Case
    {
        const char* what;
        Where where;
        double position;
        bool playing, leveled;
        juce::KeyPress pressed;
        bool handled;
        double positionAfter;
        bool playingAfter, leveledAfter;
        double cutStartAfter, cutEndAfter;
        Dialog dialog;
    };
    const Case cases[] = {
        { "Space plays", ready, 100, false, true, key (space, none), true, 100, true, true, 0, 0, noDialog },
        { "Space pauses", ready, 100, true, true, key (space, none), true, 100, false, true, 0, 0, noDialog },
        { "Ctrl+Space", ready, 100, false, true, key (space, ctrl), false, 100, false, true, 0, 0, noDialog },
        { "Shift+Space", ready, 100, true, true, key (space, shift), false, 100, true, true, 0, 0, noDialog },
        { "Alt+Space", ready, 100, false, true, key (space, alt), false, 100, false, true, 0, 0, noDialog },
        { "A: the original", ready, 50, true, true, key ('a', none), true, 50, true, false, 0, 0, noDialog },
        { "Shift+A", ready, 50, false, true, key ('A', shift), true, 50, false, false, 0, 0, noDialog },
        { "B: the leveled set", ready, 50, false, false, key ('B', none), true, 50, false, true, 0, 0, noDialog },
        { "A in cut mode", cutting, 50, false, true, key ('A', none), true, 50, false, false, 100, 400, noDialog },
        { "B in cut mode", cutting, 50, false, false, key ('b', none), false, 50, false, false, 100, 400, noDialog },
        { "I outside cut mode", ready, 150, false, true, key ('I', none), false, 150, false, true, 0, 0, noDialog },
        { "O outside cut mode", ready, 150, false, true, key ('o', none), false, 150, false, true, 0, 0, noDialog },
        { "I: left handle to the playhead", cutting, 150, false, true, key ('i', none), true, 150, false, true, 150, 400, noDialog },
        { "I near the right handle", cutting, 395, false, true, key ('I', none), true, 395, false, true, 390, 400, noDialog },
        { "O: right handle to the playhead", cutting, 300, true, true, key ('O', none), true, 300, true, true, 100, 300, noDialog },
        { "O near the left handle", cutting, 104, false, true, key ('O', none), true, 104, false, true, 100, 110, noDialog },
        { "Home", ready, 100, true, true, key (home, none), true, 0, true, true, 0, 0, noDialog },
        { "Left", ready, 100, false, true, key (leftKey, none), true, 90, false, true, 0, 0, noDialog },
        { "Left near the start", ready, 4, true, true, key (leftKey, none), true, 0, true, true, 0, 0, noDialog },
        { "Shift+Left 30 s after the start", ready, 30, false, true, key (leftKey, shift), true, 0, false, true, 0, 0, noDialog },
        { "Right", ready, 100, false, true, key (rightKey, none), true, 110, false, true, 0, 0, noDialog },
        { "Shift+Right", ready, 100, true, true, key (rightKey, shift), true, 160, true, true, 0, 0, noDialog },
        { "Right 8 s before the end", ready, end - 8, false, true, key (rightKey, none), true, end, false, true, 0, 0, noDialog },
        { "Shift+Right near the end", ready, end - 30, true, true, key (rightKey, shift), true, end, true, true, 0, 0, noDialog },
        { "Left in cut mode", cutting, 200, false, true, key (leftKey, none), true, 190, false, true, 100, 400, noDialog },
        { "X", ready, 100, false, true, key ('X', none), false, 100, false, true, 0, 0, noDialog },
        { "Ctrl+O", ready, 100, false, true, key ('O', ctrl), true, 100, false, true, 0, 0, openDialog },
        { "Ctrl+E", ready, 100, false, true, key ('e', ctrl), true, 100, false, true, 0, 0, saveDialog },
        { "Ctrl+O while measuring", measuring, 100, false, true, key ('o', ctrl), true, 100, false, true, 0, 0, openDialog },
        { "Ctrl+E while measuring", measuring, 100, false, true, key ('E', ctrl), true, 100, false, true, 0, 0, noDialog },
        { "Ctrl+O while exporting", exporting, 100, false, true, key ('O', ctrl), true, 100, false, true, 0, 0, noDialog },
        { "Space while measuring", measuring, 100, false, true, key (space, none), false, 100, false, true, 0, 0, noDialog },
        { "A while exporting", exporting, 100, false, true, key ('A', none), false, 100, false, true, 0, 0, noDialog },
        { "Right while measuring", measuring, 100, false, true, key (rightKey, none), false, 100, false, true, 0, 0, noDialog },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const bool cut = c.where == cutting;
        if (cut != main.cutMode)
        {
            // Handles on the measured part: leaving cut mode measures nothing.
            main.cutView.setCut (0.0, end);
            clickButton (cut ? (juce::Button&) main.cutButton : (juce::Button&) main.rideButton);
            ASSERT_EQ (main.cutMode, cut);
        }
        if (cut)
            main.cutView.setCut (100.0, 400.0);

        if (cut)
            main.seekFromCutView (c.position);
        else
            main.seekFromRideView (c.position);
        main.setLeveledHeard (c.leveled);
        if (c.playing)
            main.player->play();
        else
            main.player->stop();
        saveDialogs = 0;
        main.closeFileDialog();

        // Only the state decides which keys count.
        main.state = c.where == measuring ? State::measuring : c.where == exporting ? State::exporting : State::ready;
        EXPECT_EQ (main.keyPressed (c.pressed), c.handled);
        main.state = State::ready;

        EXPECT_NEAR (main.player->transport.getCurrentPosition(), c.positionAfter, 1.0 / 44100.0);
        EXPECT_NEAR (cut ? main.cutView.getPlayhead() : main.rideView.getPlayhead(), c.positionAfter, 1.0 / 44100.0);
        EXPECT_EQ (main.player->transport.isPlaying(), c.playingAfter);
        expectHeard (main, c.leveledAfter, c.what);
        if (cut)
        {
            EXPECT_DOUBLE_EQ (main.cutView.getCutStart(), c.cutStartAfter);
            EXPECT_DOUBLE_EQ (main.cutView.getCutEnd(), c.cutEndAfter);
        }
        EXPECT_EQ (main.fileChooser != nullptr, c.dialog == openDialog);
        EXPECT_EQ (saveDialogs, c.dialog == saveDialog ? 1 : 0);
    }
    main.closeFileDialog();
    main.player->stop();

    // In cut mode with playback paused, Left moves the playhead back at once, and I puts
    // the left handle there.
    clickButton (main.cutButton);
    ASSERT_TRUE (main.cutMode);
    main.cutView.setCut (100.0, 400.0);
    main.seekFromCutView (250.0);
    EXPECT_TRUE (main.keyPressed (key (leftKey, none)));
    EXPECT_TRUE (main.keyPressed (key ('I', none)));
    EXPECT_DOUBLE_EQ (main.cutView.getCutStart(), 240.0);
    EXPECT_DOUBLE_EQ (main.cutView.getCutEnd(), 400.0);
}

TEST_F (MainComponentTest, DraggingTargetTurnsAutoOffAndAutoKeepsTheAutomaticTarget)
{
    MainComponent main (false);

    // AUTO on before the first plan: TARGET keeps whatever it shows.
    ASSERT_TRUE (main.settings.autoTarget);
    main.targetKnob.slider.setValue (-19.0, juce::dontSendNotification);
    main.updateControls();
    EXPECT_DOUBLE_EQ (main.targetKnob.getValue(), -19.0);

    // A silent part gives its plan no automatic target: TARGET keeps its value, and
    // AUTO off keeps that.
    TempFolder other;
    const auto silent = other.file ("silent.wav");
    ASSERT_TRUE (runTool ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", silent.getFullPathName(), "trim", "0", "30" }).ok());
    main.openFile (silent);
    ASSERT_TRUE (waitForPlan (main));
    EXPECT_DOUBLE_EQ (main.targetKnob.getValue(), -19.0);
    clickButton (main.autoButton);
    EXPECT_FLOAT_EQ (main.settings.targetLufs, -19.0f);
    clickButton (main.autoButton);
    ASSERT_TRUE (main.settings.autoTarget);

    // The automatic target of a recording at about -18 LUFS lies between the knob's
    // steps; that of one at about -30 LUFS below its range.
    const juce::File sets[] = { shortRecording (other, "louder.wav", "-8"), shortRecording (other, "quiet.wav") };
    for (const auto& set : sets)
    {
        SCOPED_TRACE (set.getFileName());
        main.openFile (set);
        ASSERT_TRUE (waitForPlan (main));
        const float automatic = main.plan->autoTargetLufs;
        const float leveled = main.plan->loudnessAfter;

        // TARGET stands for the automatic target itself, shown with a true minus sign; the
        // slider sits as near to it as it can.
        EXPECT_FLOAT_EQ ((float) main.targetKnob.getValue(), automatic);
        EXPECT_NEAR (main.targetKnob.slider.getValue(), juce::jlimit (-24.0f, -6.0f, automatic), 0.051);
        EXPECT_TRUE (MainComponent::targetValueText (main.targetKnob.getValue()).startsWith (juce::String::fromUTF8 ("\xe2\x88\x92")));

        // Beyond the knob's end its value text is the automatic target's, not the end's.
        if (automatic < -24.05f)
        {
            const auto shown = evenset::testing::renderComponent (main.targetKnob, evenset::palette::background);
            Knob atEnd ("TARGET", -24.0, -6.0, 0.1, -14.0, MainComponent::targetValueText);
            atEnd.setBounds (main.targetKnob.getBounds());
            atEnd.setValue (-24.0);
            const auto end = evenset::testing::renderComponent (atEnd, evenset::palette::background);
            const juce::Rectangle<int> valueText (0, shown.getHeight() - 18, shown.getWidth(), 18);
            EXPECT_GT (evenset::testing::pixelsChanged (shown, end, valueText, 40), 20);
            EXPECT_EQ (evenset::testing::pixelsChanged (shown, end, shown.getBounds().withTrimmedBottom (18), 0), 0);
        }

        // AUTO off keeps that exact value as the manual target: the leveling stays as it is.
        clickButton (main.autoButton);
        EXPECT_FALSE (main.autoButton.getToggleState());
        EXPECT_FALSE (main.settings.autoTarget);
        EXPECT_FLOAT_EQ (main.settings.targetLufs, automatic);
        EXPECT_EQ (main.settingsFile->getValue ("autoTarget"), "0");
        EXPECT_FLOAT_EQ ((float) main.settingsFile->getDoubleValue ("targetLufs"), automatic);
        ASSERT_TRUE (waitForPlanWith (main, [&] (const evenset::PlanSettings& s) { return ! s.autoTarget; }));
        EXPECT_FLOAT_EQ (main.plan->targetLufs, automatic);
        EXPECT_NEAR (main.plan->loudnessAfter, leveled, 1.0e-4f);
        EXPECT_FLOAT_EQ ((float) main.targetKnob.getValue(), automatic);

        // Another knob leaves the manual target as it is.
        main.amountKnob.slider.setValue (90.0, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (main.settings.targetLufs, automatic);
        main.amountKnob.slider.setValue (100.0, juce::sendNotificationSync);

        // AUTO on again: the next plan picks its own target.
        clickButton (main.autoButton);
        EXPECT_TRUE (main.settings.autoTarget);
        EXPECT_EQ (main.settingsFile->getValue ("autoTarget"), "1");
        ASSERT_TRUE (waitForPlanWith (main, [] (const evenset::PlanSettings& s) { return s.autoTarget; }));
        EXPECT_FLOAT_EQ (main.plan->targetLufs, main.plan->autoTargetLufs);
    }

    // Dragging TARGET up by 44 px of its 220 px sweep raises it by 3.6 LU from where the
    // slider sits, lets go of the automatic target and switches AUTO off without a click;
    // the plan is rebuilt with the dragged value.
    const auto from = main.targetKnob.slider.getValue();
    dragKnob (main.targetKnob.slider, 44.0f);
    const auto dragged = (float) main.targetKnob.getValue();
    EXPECT_NEAR (dragged, from + 3.6, 0.051);
    EXPECT_FALSE (main.autoButton.getToggleState());
    EXPECT_FALSE (main.settings.autoTarget);
    EXPECT_FLOAT_EQ (main.settings.targetLufs, dragged);
    EXPECT_FLOAT_EQ ((float) main.settingsFile->getDoubleValue ("targetLufs"), dragged);
    ASSERT_TRUE (waitForPlanWith (main, [&] (const evenset::PlanSettings& s) { return ! s.autoTarget && s.targetLufs == dragged; }));
    EXPECT_FLOAT_EQ (main.plan->targetLufs, dragged);
    EXPECT_NEAR (main.targetKnob.getValue(), dragged, 1.0e-5);

    // Another knob leaves AUTO as it is.
    clickButton (main.autoButton);
    dragKnob (main.rangeKnob.slider, -20.0f);
    EXPECT_TRUE (main.settings.autoTarget);
    EXPECT_TRUE (main.autoButton.getToggleState());
}

TEST_F (MainComponentTest, EachKnobAndRideStyleSetsItsSettingSavesItAndReplans)
{
    MainComponent main (false);
    main.openFile (setRecording().file);
    ASSERT_TRUE (waitForPlan (main));

    struct Case
    {
        juce::Slider& slider;
        double value;
        float evenset::PlanSettings::*field;
        float expected;
        const char* key;
    };
    const Case cases[] = {
        { main.amountKnob.slider, 40.0, &evenset::PlanSettings::amount, 0.4f, "amount" },
        { main.rangeKnob.slider, 9.5, &evenset::PlanSettings::rangeDb, 9.5f, "rangeDb" },
        { main.limitKnob.slider, 2.5, &evenset::PlanSettings::limitDb, 2.5f, "limitDb" },
        { main.ceilingKnob.slider, -1.5, &evenset::PlanSettings::ceilingDb, -1.5f, "ceilingDb" },
        { main.fadeInKnob.slider, 12.0, &evenset::PlanSettings::fadeInSeconds, 12.0f, "fadeInSeconds" },
        { main.fadeOutKnob.slider, 30.0, &evenset::PlanSettings::fadeOutSeconds, 30.0f, "fadeOutSeconds" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        // As one step of a drag changes it.
        c.slider.setValue (c.value, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (main.settings.*c.field, c.expected);
        EXPECT_FLOAT_EQ ((float) main.settingsFile->getDoubleValue (c.key), c.expected);
        EXPECT_TRUE (main.settings.autoTarget);
        ASSERT_TRUE (waitForPlanWith (main, [&] (const evenset::PlanSettings& s) { return s.*c.field == c.expected; }));
    }
    // Every field at once in the last plan: no change undid an earlier one.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (main.plan->settings.*c.field, c.expected) << c.key;

    // NORMAL to TIGHT: the radio group switches NORMAL off, and its handler, reached on
    // the way, leaves the style as TIGHT set it.
    ASSERT_EQ (main.settings.ride, 1);
    clickButton (main.rideStyleButtons[2]);
    EXPECT_TRUE (main.rideStyleButtons[2].getToggleState());
    EXPECT_FALSE (main.rideStyleButtons[1].getToggleState());
    EXPECT_EQ (main.settings.ride, 2);
    EXPECT_EQ (main.settingsFile->getIntValue ("ride"), 2);
    ASSERT_TRUE (waitForPlanWith (main, [] (const evenset::PlanSettings& s) { return s.ride == 2; }));
    clickButton (main.rideStyleButtons[0]);
    EXPECT_EQ (main.settings.ride, 0);
    EXPECT_FALSE (main.rideStyleButtons[2].getToggleState());

    // The value texts under the knobs.
    const auto minus = juce::String::fromUTF8 ("\xe2\x88\x92");
    const std::pair<juce::String, juce::String> texts[] = {
        { MainComponent::limitValueText (0.0), "OFF" },
        { MainComponent::limitValueText (0.04), "OFF" },
        { MainComponent::limitValueText (0.1), "max 0.1 dB" },
        { MainComponent::fadeValueText (0.4), "OFF" },
        { MainComponent::fadeValueText (1.0), "1 s" },
        { MainComponent::fadeValueText (60.0), "60 s" },
        { MainComponent::rangeValueText (6.0), juce::String::fromUTF8 ("\xc2\xb1") + "6.0 dB" },
        { MainComponent::amountValueText (100.0), "100 %" },
        { MainComponent::amountValueText (39.6), "40 %" },
        { MainComponent::targetValueText (-16.3), minus + "16.3 LUFS" },
        { MainComponent::ceilingValueText (-0.1), minus + "0.1 dBTP" },
    };
    for (const auto& [text, expected] : texts)
        EXPECT_EQ (text, expected);

    // While an export runs, no knob or style can be reached.
    main.state = State::exporting;
    main.updateControls();
    for (juce::Component* c : std::initializer_list<juce::Component*> { &main.targetKnob, &main.amountKnob, &main.fadeOutKnob,
                                                                         &main.autoButton, &main.rideStyleButtons[1], &main.openButton })
        EXPECT_FALSE (c->isEnabled()) << c->getName();
    clickButton (main.rideStyleButtons[1]);
    EXPECT_EQ (main.settings.ride, 0);
    main.state = State::ready;
    main.updateControls();
    EXPECT_TRUE (main.autoButton.isEnabled());
}

TEST_F (MainComponentTest, TheTimerMovesThePlayheadFeedsTheMeterAndStopsAtTheEnd)
{
    MainComponent main (false);
    main.setVisible (true);
    DeviceSimulator device (*main.player, 44100.0, 512);

    // While measuring the tick only passes the progress on.
    main.openFile (setRecording().file);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return main.progress.load() > 0.1 || main.state != State::measuring; }, 60000));
    if (main.state == State::measuring)
    {
        main.timerCallback();
        EXPECT_GT (main.busyOverlay.getProgress(), 0.1);
        EXPECT_LE (main.busyOverlay.getProgress(), main.progress.load());
    }
    ASSERT_TRUE (waitForPlan (main));
    const auto& plan = *main.plan;

    // ORIGINAL and LEVELED: what is heard, and the meter's whole-set figures of it.
    clickButton (main.originalButton);
    expectHeard (main, false, "ORIGINAL");
    auto shown = main.outputMeter.getDisplay();
    EXPECT_TRUE (shown.hasWholeSet);
    EXPECT_FALSE (shown.leveledHeard);
    EXPECT_FLOAT_EQ (shown.wholeSetLufs, plan.loudnessBefore);
    EXPECT_FLOAT_EQ (shown.wholeSetTruePeakDb, plan.truePeakBefore);
    EXPECT_FLOAT_EQ (shown.ceilingDb, main.settings.ceilingDb);
    clickButton (main.leveledButton);
    expectHeard (main, true, "LEVELED");
    shown = main.outputMeter.getDisplay();
    EXPECT_FLOAT_EQ (shown.wholeSetLufs, plan.loudnessAfter);
    EXPECT_FLOAT_EQ (shown.wholeSetTruePeakDb, plan.truePeakAfter);
    EXPECT_FLOAT_EQ (shown.targetLufs, plan.targetLufs);

    // The view buttons switch the ride view's mode and store it.
    clickButton (main.compareButton);
    EXPECT_EQ (main.rideView.getMode(), 1);
    EXPECT_FALSE (main.rideButton.getToggleState());
    EXPECT_EQ (main.settingsFile->getValue ("view"), "compare");
    clickButton (main.rideButton);
    EXPECT_EQ (main.rideView.getMode(), 0);
    EXPECT_EQ (main.settingsFile->getValue ("view"), "ride");

    // The play button starts playback; a tick later it shows the pause bars, the ride
    // view's playhead is where the sound is, and the meter has the levels.
    main.seekFromRideView (150.0);
    clickButton (main.playButton);
    ASSERT_TRUE (main.player->transport.isPlaying());
    // Half a second, less than the read-ahead holds.
    device.playAndWaitForReadAhead();
    main.timerCallback();
    EXPECT_TRUE (main.playButton.isPlaying);
    device.render (22050);
    evenset::testing::RepaintRecorder repaints (main);
    main.timerCallback();
    const auto position = main.player->transport.getCurrentPosition();
    EXPECT_NEAR (position, 150.5, 0.02);
    EXPECT_DOUBLE_EQ (main.rideView.getPlayhead(), position);
    EXPECT_TRUE (main.playButton.isPlaying);
    shown = main.outputMeter.getDisplay();
    EXPECT_GT (shown.peakDb, -40.0f);
    EXPECT_GT (shown.momentaryLufs, -60.0f);
    // The play position is repainted, and nothing else of the transport card: its
    // buttons stay as they are.
    EXPECT_TRUE (std::any_of (repaints.areas().begin(), repaints.areas().end(),
                              [&] (const juce::Rectangle<int>& r) { return r.contains (main.getPlayPositionArea()); }));
    for (const auto& r : repaints.areas())
        for (juce::Component* c : std::initializer_list<juce::Component*> { &main.playButton, &main.originalButton, &main.leveledButton,
                                                                             &main.formatButton, &main.exportButton })
            EXPECT_FALSE (r.intersects (c->getBounds())) << r.toString() << " " << c->getName();

    // Paused, a tick moves no playhead and repaints neither the views nor the card.
    clickButton (main.playButton);
    main.timerCallback();
    EXPECT_FALSE (main.playButton.isPlaying);
    repaints.clear();
    device.render (22050);
    main.timerCallback();
    EXPECT_DOUBLE_EQ (main.rideView.getPlayhead(), position);
    for (const auto& r : repaints.areas())
        EXPECT_FALSE (r.intersects (main.getTransportArea()) || r.intersects (main.rideView.getBounds())) << r.toString();

    // Playback that reaches the end stops on the next tick, and the button turns back
    // to the play triangle.
    main.seekFromRideView ((double) main.currentAnalysis->length / 44100.0 - 0.2);
    EXPECT_TRUE (main.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    main.timerCallback();
    EXPECT_TRUE (main.playButton.isPlaying);
    device.render (22050);
    EXPECT_TRUE (main.player->transport.hasStreamFinished());
    main.timerCallback();
    EXPECT_FALSE (main.player->transport.isPlaying());
    EXPECT_FALSE (main.playButton.isPlaying);

    // A plan of another length than what is loaded (a part's plan still on its way)
    // keeps EXPORT disabled outside cut mode.
    EXPECT_TRUE (main.exportButton.isEnabled());
    const auto part = measureSetPart (90.0, 300.0);
    ASSERT_NE (part, nullptr);
    main.currentAnalysis = part;
    main.updateControls();
    EXPECT_FALSE (main.exportButton.isEnabled());
}
