// The cut view: its handles keep their order and distance, FIND MUSIC puts them where
// the music is, presses on the waveform seek, a held handle scrolls a zoomed view at its
// edge, the playhead follows only while nothing is dragged, and the column cache matches
// the analysis record. Driven through the view's own handlers and buttons; the zoom model
// it shares with the ride view is tested in time_views_gui_test.
#include "app/look/AppFont.h"
#include "app/look/Skin.h"
#include "app/look/ValueFormatting.h"
#include "app/views/CutView.h"
#include "engine/LoudnessMeasures.h"
#include "engine/TextLookup.h"
#include "support/ComponentRendering.h"
#include "support/MessagePump.h"
#include "support/RepaintRecorder.h"
#include "support/SetRecording.h"
#include "support/SyntheticAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using evenset::fixtures::measureSetPart;
using evenset::fixtures::setRecording;
using evenset::testing::mouseEventAt;
namespace setTimes = evenset::fixtures::setTimes;

// A click as the framework delivers it: posted, then handled by the message loop.
void press (juce::Button& button)
{
    button.triggerClick();
    evenset::fixtures::pumpPendingMessages();
}

const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
const auto rightButton = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

struct CutViewTest : public ::testing::Test
{
    void SetUp() override
    {
        evenset::setSkin (1);
        evenset::setLanguage (0);
        view.setSize (968, 426);
        view.setVisible (true);
        view.setAnalysis (setRecording().analysis);
        view.onSeek = [this] (double t) { seeks.push_back (t); };
    }

    float midY() const { return (float) view.getWaveformArea().getCentreY(); }

    CutView view;
    std::vector<double> seeks;
};

TEST_F (CutViewTest, HandlesStayInOrderAtLeastTenSecondsApart)
{
    // A minute of the set, measured as a part.
    view.setAnalysis (measureSetPart (setTimes::trackB, 60.0));
    ASSERT_NEAR (view.totalSeconds(), 60.0, 1.0e-9);
    EXPECT_EQ (view.getCutStart(), 0.0);
    EXPECT_NEAR (view.getCutEnd(), 60.0, 1.0e-9);

    struct Case
    {
        double start, end, wantStart, wantEnd;
    };
    const Case cases[] = {
        { -5.0, 3.0, 0.0, 10.0 },  { 55.0, 58.0, 50.0, 60.0 }, { 20.0, 25.0, 20.0, 30.0 },
        { 20.0, 45.5, 20.0, 45.5 }, { 30.0, 80.0, 30.0, 60.0 }, { 70.0, 10.0, 50.0, 60.0 },
    };
    for (const auto& c : cases)
    {
        view.setCut (c.start, c.end);
        EXPECT_NEAR (view.getCutStart(), c.wantStart, 1.0e-9) << c.start << ", " << c.end;
        EXPECT_NEAR (view.getCutEnd(), c.wantEnd, 1.0e-9) << c.start << ", " << c.end;
    }

    // SET START HERE and SET END HERE, by their buttons.
    view.setCut (0.0, 60.0);
    view.setPlayhead (58.0);
    press (view.setStartButton);
    EXPECT_NEAR (view.getCutStart(), 50.0, 1.0e-9);
    view.setCut (0.0, 60.0);
    view.setPlayhead (5.0);
    press (view.setEndButton);
    EXPECT_NEAR (view.getCutEnd(), 10.0, 1.0e-9);

    // A recording shorter than 10 s is always kept whole.
    view.setAnalysis (measureSetPart (setTimes::trackC, 8.0));
    for (const auto& c : cases)
    {
        view.setCut (c.start, c.end);
        EXPECT_EQ (view.getCutStart(), 0.0);
        EXPECT_NEAR (view.getCutEnd(), 8.0, 1.0e-9);
    }
}

TEST_F (CutViewTest, DraggedHandlesKeepTheirOrderAndAPressBetweenThemSeeks)
{
    view.setViewRange (100.0, 60.0);
    view.setCut (110.0, 150.0);
    const auto y = midY();
    const auto leftX = view.timeToX (110.0), rightX = view.timeToX (150.0);

    EXPECT_EQ (view.handleAt (leftX + 9.0f), CutView::leftHandle);
    EXPECT_EQ (view.handleAt (rightX - 9.5f), CutView::rightHandle);
    EXPECT_EQ (view.handleAt (leftX + 10.0f), CutView::none);

    // The right handle dragged far to the left stops 10 s after the left one, which stays.
    view.mouseDown (mouseEventAt (view, rightX + 3.0f, y, leftButton));
    EXPECT_EQ (view.getDragMode(), CutView::rightHandle);
    view.mouseDrag (mouseEventAt (view, view.timeToX (135.0), y, leftButton));
    EXPECT_NEAR (view.getCutEnd(), 135.0, 1.0e-3);
    view.mouseDrag (mouseEventAt (view, view.timeToX (101.0), y, leftButton));
    EXPECT_NEAR (view.getCutEnd(), 120.0, 1.0e-9);
    EXPECT_NEAR (view.getCutStart(), 110.0, 1.0e-9);
    view.mouseUp (mouseEventAt (view, view.timeToX (101.0), y));
    EXPECT_EQ (view.getDragMode(), CutView::none);
    EXPECT_TRUE (seeks.empty());

    // The left handle dragged past the right one stops 10 s before it.
    view.mouseDown (mouseEventAt (view, view.timeToX (110.0) - 2.0f, y, leftButton));
    EXPECT_EQ (view.getDragMode(), CutView::leftHandle);
    view.mouseDrag (mouseEventAt (view, view.timeToX (140.0), y, leftButton));
    EXPECT_NEAR (view.getCutStart(), 110.0, 1.0e-9);
    view.mouseDrag (mouseEventAt (view, view.timeToX (104.5), y, leftButton));
    EXPECT_NEAR (view.getCutStart(), 104.5, 1.0e-3);
    view.mouseUp (mouseEventAt (view, 0.0f, y));

    // With both handles under the pointer at the same distance, the left one is taken.
    view.setViewRange (0.0, view.totalSeconds());
    view.setCut (200.0, 210.0);
    const auto between = (view.timeToX (200.0) + view.timeToX (210.0)) * 0.5f;
    ASSERT_LT (view.timeToX (210.0) - view.timeToX (200.0), 20.0f);
    EXPECT_EQ (view.handleAt (between), CutView::leftHandle);

    // A press elsewhere seeks, with the right button too, and dragging scrubs.
    view.mouseDown (mouseEventAt (view, 600.0f, y, rightButton));
    EXPECT_EQ (view.getDragMode(), CutView::seek);
    ASSERT_EQ (seeks.size(), 1u);
    EXPECT_DOUBLE_EQ (seeks.back(), view.xToTime (600.0f));
    view.mouseDrag (mouseEventAt (view, 2000.0f, y, rightButton));
    EXPECT_DOUBLE_EQ (seeks.back(), view.totalSeconds());
    view.mouseUp (mouseEventAt (view, 2000.0f, y));

    // Below the ruler (the band of buttons) a press does nothing.
    view.mouseDown (mouseEventAt (view, 600.0f, (float) view.getRulerArea().getBottom() + 1.0f, leftButton));
    EXPECT_EQ (view.getDragMode(), CutView::none);
    EXPECT_EQ (seeks.size(), 2u);
}

TEST_F (CutViewTest, AHandleHeldAtTheEdgeOfAZoomedViewScrollsIt)
{
    view.setViewRange (200.0, 40.0);
    view.setCut (210.0, 230.0);
    const auto wave = view.getWaveformArea();
    const auto y = midY();

    view.mouseDown (mouseEventAt (view, view.timeToX (230.0), y, leftButton));
    ASSERT_EQ (view.getDragMode(), CutView::rightHandle);

    // The pointer rests 6 px inside the right edge: every repeated drag moves the view by
    // 10 px worth, and the handle follows to the pointer's time.
    const auto x = (float) wave.getRight() - 6.0f;
    double start = view.getViewStart();
    for (int i = 0; i < 5; ++i)
    {
        view.mouseDrag (mouseEventAt (view, x, y, leftButton));
        EXPECT_NEAR (view.getViewStart() - start, 10.0 / wave.getWidth() * 40.0 * 0.5, 1.0e-9);
        start = view.getViewStart();
        EXPECT_NEAR (view.getCutEnd(), view.xToTime (x), 1.0e-9);
    }
    // Far out the speed is capped at 80 px.
    view.mouseDrag (mouseEventAt (view, x + 500.0f, y, leftButton));
    EXPECT_NEAR (view.getViewStart() - start, 80.0 / wave.getWidth() * 40.0 * 0.5, 1.0e-9);
    EXPECT_NEAR (view.getCutEnd(), view.xToTime ((float) wave.getRight()), 1.0e-9);
    view.mouseUp (mouseEventAt (view, x, y));

    // With the whole recording in view there is no edge scrolling.
    view.showWhole();
    view.setCut (0.0, 100.0);
    view.mouseDown (mouseEventAt (view, view.timeToX (0.0) + 1.0f, y, leftButton));
    ASSERT_EQ (view.getDragMode(), CutView::leftHandle);
    view.mouseDrag (mouseEventAt (view, (float) wave.getX() - 30.0f, y, leftButton));
    EXPECT_EQ (view.getViewStart(), 0.0);
    view.mouseUp (mouseEventAt (view, 0.0f, y));
}

TEST_F (CutViewTest, FindMusicPutsTheHandlesWhereTheMusicStartsAndEnds)
{
    const auto& analysis = *setRecording().analysis;
    const auto music = evenset::findMusic (analysis);
    press (view.findMusicButton);
    EXPECT_DOUBLE_EQ (view.getCutStart(), (double) music.start / analysis.sampleRate);
    EXPECT_DOUBLE_EQ (view.getCutEnd(), (double) (music.start + music.length) / analysis.sampleRate);
    EXPECT_GT (view.getCutStart(), 0.5);
    EXPECT_LT (view.getCutEnd(), view.totalSeconds() - 2.0);

    // Without a recording it does nothing.
    CutView empty;
    press (empty.findMusicButton);
    EXPECT_EQ (empty.getCutStart(), 0.0);
    EXPECT_EQ (empty.getCutEnd(), 0.0);
}

TEST_F (CutViewTest, CutAndResetCallTheOwnerAndResetStartsDisabled)
{
    int cuts = 0, resets = 0;
    view.onCut = [&cuts] { ++cuts; };
    view.onReset = [&resets] { ++resets; };
    EXPECT_FALSE (view.resetButton.isEnabled());
    view.setResetEnabled (true);
    press (view.resetButton);
    press (view.cutButton);
    EXPECT_EQ (cuts, 1);
    EXPECT_EQ (resets, 1);
    for (auto* b : { &view.findMusicButton, &view.setStartButton, &view.setEndButton, &view.resetButton, &view.cutButton })
        EXPECT_FALSE (b->getWantsKeyboardFocus());

    evenset::setLanguage (1);
    view.updateTexts();
    EXPECT_EQ (view.cutButton.getButtonText(), evenset::tr ("CUT"));
    EXPECT_NE (view.cutButton.getButtonText(), "CUT");
    EXPECT_EQ (view.cutButton.getTooltip(), evenset::tr ("Keep only the part between the handles. Evenset measures that part again; your original file isn't touched."));
    evenset::setLanguage (0);
}

TEST_F (CutViewTest, ThePlayheadIsNotFollowedDuringADragNorAfterItAndRepaintsItsStripe)
{
    view.setViewRange (100.0, 60.0);
    view.setPlayhead (150.0);
    view.setCut (110.0, 150.0);

    view.mouseDown (mouseEventAt (view, view.timeToX (110.0), midY(), leftButton));
    ASSERT_EQ (view.getDragMode(), CutView::leftHandle);
    view.setPlayhead (161.0);
    EXPECT_EQ (view.getViewStart(), 100.0);
    view.mouseUp (mouseEventAt (view, view.timeToX (110.0), midY()));
    view.setPlayhead (162.0);
    EXPECT_EQ (view.getViewStart(), 100.0);

    // A step within the view repaints only the stripe it crosses, over the waveform and the
    // ruler; a step under 0.1 ms nothing; a turned page the whole view.
    view.setPlayhead (120.0);
    evenset::testing::RepaintRecorder repaints (view);
    const auto oldX = view.timeToX (120.0), newX = view.timeToX (120.5);
    view.setPlayhead (120.5);
    ASSERT_EQ (repaints.areas().size(), 1u);
    const auto stripe = repaints.areas().front();
    EXPECT_EQ (stripe.getY(), 0);
    EXPECT_EQ (stripe.getBottom(), view.getRulerArea().getBottom());
    EXPECT_LE ((float) stripe.getX(), oldX - 1.0f);
    EXPECT_GE ((float) stripe.getRight(), newX + 1.0f);
    EXPECT_LE ((float) stripe.getWidth(), newX - oldX + 14.0f);
    view.setPlayhead (120.50005);
    EXPECT_EQ (repaints.areas().size(), 1u);
    view.setPlayhead (170.0);
    EXPECT_EQ (repaints.areas().back(), view.getLocalBounds());
}

// The columns worked out block by block, straight from the record.
std::vector<CutView::Column> plainColumns (const evenset::Analysis& a, double start, double length, int n)
{
    std::vector<CutView::Column> out ((size_t) n);
    const auto blocks = (int64_t) a.peak32.size();
    for (int i = 0; i < n; ++i)
    {
        const auto first = std::clamp ((int64_t) ((i * length / n + start) * a.sampleRate / 32.0), (int64_t) 0, blocks - 1);
        const auto stop = (int64_t) (((i + 1) * length / n + start) * a.sampleRate / 32.0);
        const auto end = stop >= first + 1 ? std::min (blocks, stop) : first + 1;
        double power = 0.0;
        for (auto j = first; j < end; ++j)
        {
            out[(size_t) i].peak = std::max (out[(size_t) i].peak, a.peak32[(size_t) j]);
            power += a.power32[(size_t) j];
        }
        out[(size_t) i].rms = (float) std::sqrt (power / (double) (end - first));
    }
    return out;
}

TEST_F (CutViewTest, ColumnsMatchAPlainComputationFromTheRecord)
{
    struct Case
    {
        const char* name;
        double start, length;
        int width;
    };
    const Case cases[] = {
        { "whole recording", 0.0, 1.0e9, 968 },     { "zoomed", 333.3, 47.1, 968 },
        { "ending at the end", 1.0e9, 23.7, 968 },   { "narrow", 12.0, 400.0, 31 },
    };
    for (const auto& c : cases)
    {
        view.setSize (c.width, 426);
        view.setViewRange (c.start, c.length);
        const auto want = plainColumns (*setRecording().analysis, view.getViewStart(), view.getViewLength(),
                                        view.getWaveformArea().getWidth());
        const auto& got = view.getColumns();
        ASSERT_EQ (got.size(), want.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i)
        {
            ASSERT_EQ (got[i].peak, want[i].peak) << c.name << ", column " << i;
            ASSERT_NEAR (got[i].rms, want[i].rms, 1.0e-6f * want[i].rms) << c.name << ", column " << i;
        }
    }

    // A recording with fewer blocks than columns: each column still covers one.
    const auto part = measureSetPart (setTimes::trackB, 1.2);
    view.setSize (2000, 426);
    view.setAnalysis (part);
    const auto want = plainColumns (*part, 0.0, view.totalSeconds(), view.getWaveformArea().getWidth());
    ASSERT_LT (part->peak32.size(), want.size());
    const auto& got = view.getColumns();
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ (got[i].peak, want[i].peak) << "short part, column " << i;
}

TEST_F (CutViewTest, HandleLabelsNeverOverlapAtAnyDistanceAndStayWhole)
{
    // A 6-minute part (10 s is 27 px of the view), the whole set (19 px) and a
    // three-hour recording (0.9 px, labels with hours), each with the handles from 10 s to
    // two minutes apart at its start, in its middle and at its end, and a zoomed view with
    // one handle out of sight.
    evenset::fixtures::SyntheticOptions longSet;
    longSet.sampleRate = 8000.0;
    const std::shared_ptr<const evenset::Analysis> recordings[] = {
        measureSetPart (0.0, 360.0), setRecording().analysis,
        std::make_shared<evenset::Analysis> (evenset::fixtures::makeAnalysis ({ { 10800.0, -14.0f } }, longSet)),
    };
    const auto wave = view.getWaveformArea();
    const auto font = evenset::makeAppFont (12.0f);

    for (const auto& recording : recordings)
    {
        ASSERT_NE (recording, nullptr);
        view.setAnalysis (recording);
        const auto total = view.totalSeconds();

        for (double apart = 10.0; apart <= 120.0; apart += 1.0)
            for (const auto start : { 0.0, total / 2.0, total - apart })
            {
                view.setCut (start, start + apart);
                const auto what = juce::String (total) + " s, " + juce::String (start) + " to " + juce::String (start + apart);
                const auto labels = view.getHandleLabels();

                EXPECT_FALSE (labels.left.intersects (labels.right)) << what;
                for (const auto& [box, t] : { std::pair { labels.left, view.getCutStart() }, std::pair { labels.right, view.getCutEnd() } })
                {
                    EXPECT_TRUE (wave.contains (box)) << what;
                    const auto text = evenset::formatTimeTenths (t, view.showsHours());
                    EXPECT_GE ((float) box.getWidth(), font.getStringWidthFloat (text) + 12.0f) << what;
                    EXPECT_EQ (box.getHeight(), 20) << what;
                    // Beside its own handle.
                    const auto x = view.timeToX (t);
                    EXPECT_LE (std::min (std::abs ((float) box.getX() - x), std::abs ((float) box.getRight() - x)), 8.0f)
                        << what;
                }
            }
    }

    // Far apart, each stands on the kept side of its handle, on one row.
    view.setAnalysis (recordings[0]);
    view.setCut (60.0, 300.0);
    auto labels = view.getHandleLabels();
    EXPECT_EQ (labels.left.getX(), (int) view.timeToX (60.0) + 6);
    EXPECT_EQ (labels.right.getRight(), (int) view.timeToX (300.0) - 6);
    EXPECT_EQ (labels.left.getY(), wave.getY() + 30);
    EXPECT_EQ (labels.right.getY(), wave.getY() + 30);

    // Zoomed in on the left handle: the right one is out of sight, and so is its label.
    view.setViewRange (40.0, 40.0);
    labels = view.getHandleLabels();
    EXPECT_FALSE (labels.left.isEmpty());
    EXPECT_TRUE (labels.right.isEmpty());

    // As painted, 10 s apart in the middle of the 6-minute part: no handle is drawn over
    // a label, and each label shows its time.
    view.setViewRange (0.0, 360.0);
    view.setCut (72.1, 82.1);
    labels = view.getHandleLabels();
    const auto image = evenset::testing::renderComponent (view, evenset::palette::background);
    for (const auto& box : { labels.left, labels.right })
    {
        EXPECT_EQ (evenset::testing::countPixelsNear (image, box.reduced (2), evenset::palette::accent, 40), 0) << box.toString();
        EXPECT_GT (evenset::testing::countPixelsNear (image, box, evenset::palette::text, 60), 20) << box.toString();
    }
}

TEST_F (CutViewTest, LayoutPutsTheButtonsRightToLeftAndShrinksThemOnNarrowViews)
{
    view.setSize (968, 426);
    EXPECT_EQ (view.getButtonBand(), juce::Rectangle<int> (0, 380, 968, 46));
    EXPECT_EQ (view.getRulerArea(), juce::Rectangle<int> (0, 346, 968, 20));
    EXPECT_EQ (view.getScrollbarArea(), juce::Rectangle<int> (0, 369, 968, 8));
    EXPECT_EQ (view.getWaveformArea(), juce::Rectangle<int> (0, 0, 968, 346));
    EXPECT_EQ (view.cutButton.getBounds(), juce::Rectangle<int> (858, 387, 110, 32));
    EXPECT_EQ (view.findMusicButton.getBounds(), juce::Rectangle<int> (318, 387, 140, 32));
    EXPECT_EQ (view.getReadoutArea(), juce::Rectangle<int> (0, 387, 310, 32));

    // At 500 px the buttons take 0.62 of their width and the readout what is left.
    view.setSize (500, 300);
    EXPECT_EQ (view.cutButton.getBounds(), juce::Rectangle<int> (432, 261, 68, 32));
    EXPECT_EQ (view.findMusicButton.getWidth(), 86);
    EXPECT_EQ (view.getReadoutArea().getRight(), std::max (view.findMusicButton.getX() - 8, 0));
}
} // namespace
