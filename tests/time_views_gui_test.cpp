// The zoom model that the ride view and the cut view share, driven through each view's
// own event handlers: wheel, pinch and double-click, the 10 s minimum view, the scrollbar
// and the playhead that turns the page.
#include "app/look/Skin.h"
#include "app/look/ViewPainters.h"
#include "app/views/CutView.h"
#include "app/views/RideView.h"
#include "support/ComponentRendering.h"
#include "support/SetRecording.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using evenset::fixtures::setRecording;
using evenset::testing::mouseEventAt;

juce::MouseWheelDetails wheel (float dx, float dy)
{
    juce::MouseWheelDetails w;
    w.deltaX = dx;
    w.deltaY = dy;
    w.isReversed = false;
    w.isSmooth = false;
    w.isInertial = false;
    return w;
}

const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);

template <typename View>
class TimeViews : public ::testing::Test
{
protected:
    void SetUp() override
    {
        evenset::setSkin (1);
        view.setSize (968, 426);
        view.setAnalysis (setRecording().analysis);
        total = view.totalSeconds();
        plot = view.getPlotArea();
    }

    // An x inside the plot, as a share of its width.
    float xAt (double share) const { return (float) plot.getX() + (float) (share * plot.getWidth()); }
    float midY() const { return (float) plot.getCentreY(); }

    View view;
    double total = 0.0;
    juce::Rectangle<int> plot;
};

using Views = ::testing::Types<RideView, CutView>;
TYPED_TEST_SUITE (TimeViews, Views);

TYPED_TEST (TimeViews, WheelZoomKeepsTheTimeUnderThePointerDownToTenSeconds)
{
    auto& view = this->view;
    ASSERT_GT (this->total, 500.0);
    EXPECT_EQ (view.getViewLength(), this->total);

    for (double share : { 0.3, 0.8, 0.05 })
    {
        const auto x = this->xAt (share);
        const auto before = view.xToTime (x);
        const auto length = view.getViewLength();
        view.mouseWheelMove (mouseEventAt (view, x, this->midY()), wheel (0.0f, 0.5f));
        EXPECT_NEAR (view.getViewLength(), length * std::exp (-0.6), 1.0e-9);
        EXPECT_NEAR (view.xToTime (x), before, 1.0e-9) << share;
    }

    // Zoomed in as far as it goes: 10 s, and the time under the pointer stays under it
    // however often the wheel turns on.
    const auto x = this->xAt (0.5);
    const auto middle = view.xToTime (x);
    for (int i = 0; i < 20; ++i)
        view.mouseWheelMove (mouseEventAt (view, x, this->midY()), wheel (0.0f, 1.0f));
    EXPECT_EQ (view.getViewLength(), 10.0);
    EXPECT_NEAR (view.xToTime (x), middle, 1.0e-6);

    // And out again: never more than the whole part, which then starts at 0.
    for (int i = 0; i < 20; ++i)
        view.mouseWheelMove (mouseEventAt (view, x, this->midY()), wheel (0.0f, -1.0f));
    EXPECT_EQ (view.getViewLength(), this->total);
    EXPECT_EQ (view.getViewStart(), 0.0);
}

TYPED_TEST (TimeViews, ShiftWheelAndSidewaysWheelScrollBySixTenthsOfTheView)
{
    auto& view = this->view;
    view.setViewRange (100.0, 60.0);
    const auto y = this->midY();

    view.mouseWheelMove (mouseEventAt (view, this->xAt (0.5), y, shift), wheel (0.0f, 0.5f));
    EXPECT_DOUBLE_EQ (view.getViewStart(), 100.0 - 0.5 * 60.0 * 0.6);
    EXPECT_EQ (view.getViewLength(), 60.0);

    // Mostly sideways: the horizontal delta scrolls, without Shift.
    view.mouseWheelMove (mouseEventAt (view, this->xAt (0.5), y), wheel (-1.0f, 0.2f));
    EXPECT_DOUBLE_EQ (view.getViewStart(), 82.0 + 36.0);
    EXPECT_EQ (view.getViewLength(), 60.0);

    // Scrolling stops at both ends.
    view.mouseWheelMove (mouseEventAt (view, this->xAt (0.5), y, shift), wheel (0.0f, 10.0f));
    EXPECT_EQ (view.getViewStart(), 0.0);
    view.mouseWheelMove (mouseEventAt (view, this->xAt (0.5), y), wheel (-50.0f, 0.0f));
    EXPECT_DOUBLE_EQ (view.getViewStart(), this->total - 60.0);
}

TYPED_TEST (TimeViews, PinchZoomsAboutThePointerAndADoubleClickShowsTheWholePart)
{
    auto& view = this->view;
    view.setViewRange (200.0, 80.0);
    const auto x = this->xAt (0.25);
    const auto under = view.xToTime (x);

    view.mouseMagnify (mouseEventAt (view, x, this->midY()), 2.0f);
    EXPECT_DOUBLE_EQ (view.getViewLength(), 40.0);
    EXPECT_NEAR (view.xToTime (x), under, 1.0e-9);

    view.mouseMagnify (mouseEventAt (view, x, this->midY()), 0.0f);
    view.mouseMagnify (mouseEventAt (view, x, this->midY()), -1.0f);
    EXPECT_DOUBLE_EQ (view.getViewLength(), 40.0);

    view.mouseDoubleClick (mouseEventAt (view, x, this->midY()));
    EXPECT_EQ (view.getViewStart(), 0.0);
    EXPECT_EQ (view.getViewLength(), this->total);
}

TYPED_TEST (TimeViews, APartOfTenSecondsOrLessIsAlwaysShownWhole)
{
    auto& view = this->view;
    view.setAnalysis (evenset::fixtures::measureSetPart (100.0, 8.0));
    ASSERT_NEAR (view.totalSeconds(), 8.0, 1.0e-9);

    view.mouseWheelMove (mouseEventAt (view, this->xAt (0.5), this->midY()), wheel (0.0f, 2.0f));
    view.mouseMagnify (mouseEventAt (view, this->xAt (0.5), this->midY()), 4.0f);
    view.setViewRange (2.0, 3.0);
    EXPECT_EQ (view.getViewStart(), 0.0);
    EXPECT_NEAR (view.getViewLength(), 8.0, 1.0e-9);
    EXPECT_FALSE (view.isZoomed());

    // Without a recording the view covers 0 to 1 s and the wheel does nothing.
    view.setAnalysis (nullptr);
    view.mouseWheelMove (mouseEventAt (view, this->xAt (0.5), this->midY()), wheel (0.0f, 2.0f));
    view.mouseDoubleClick (mouseEventAt (view, this->xAt (0.5), this->midY()));
    EXPECT_EQ (view.getViewStart(), 0.0);
    EXPECT_EQ (view.getViewLength(), 1.0);
}

TYPED_TEST (TimeViews, TheScrollbarThumbFollowsTheDragAndAPressBesideItCentresIt)
{
    auto& view = this->view;
    const auto bar = view.getScrollbarArea();
    const auto y = (float) bar.getCentreY();
    ASSERT_GT (bar.getWidth(), 0);

    // While the whole part shows, the bar is not there to press.
    view.mouseDown (mouseEventAt (view, (float) bar.getX() + 10.0f, y, left));
    view.mouseUp (mouseEventAt (view, (float) bar.getX() + 10.0f, y));
    EXPECT_EQ (view.getViewStart(), 0.0);

    view.setViewRange (100.0, 60.0);
    const auto thumb = evenset::scrollbarThumb (bar, 100.0, 60.0, this->total);

    // Held a quarter of the way into the thumb, dragged 120 px to the right.
    const auto grab = thumb.getStart() + thumb.getLength() * 0.25f;
    view.mouseDown (mouseEventAt (view, grab, y, left));
    EXPECT_NEAR (view.getViewStart(), 100.0, 1.0e-3);
    view.mouseDrag (mouseEventAt (view, grab + 120.0f, y, left));
    const auto moved = evenset::thumbPositionToViewStart (bar, thumb.getStart() + 120.0f, 60.0, this->total);
    EXPECT_NEAR (view.getViewStart(), moved, 1.0e-3);
    EXPECT_GT (view.getViewStart(), 100.0 + 60.0);
    view.mouseUp (mouseEventAt (view, grab + 120.0f, y));

    // A press beside the thumb, just above the bar, puts the thumb's middle under it.
    const auto beside = (float) bar.getX() + (float) bar.getWidth() * 0.8f;
    view.mouseDown (mouseEventAt (view, beside, (float) bar.getY() - 2.0f, left));
    const auto now = evenset::scrollbarThumb (bar, view.getViewStart(), 60.0, this->total);
    EXPECT_NEAR (now.getStart() + now.getLength() * 0.5f, beside, 0.01f);
    view.mouseUp (mouseEventAt (view, beside, y));
    EXPECT_EQ (view.getViewLength(), 60.0);
}

TYPED_TEST (TimeViews, APlayheadThatRunsOffTheViewTurnsThePage)
{
    auto& view = this->view;
    view.setViewRange (100.0, 60.0);
    view.setPlayhead (130.0);
    EXPECT_EQ (view.getViewStart(), 100.0);

    // Past the right edge: the playhead lands a tenth of the view from the left.
    view.setPlayhead (160.5);
    EXPECT_DOUBLE_EQ (view.getViewStart(), 160.5 - 6.0);

    // A seek back before the view turns the page too.
    view.setPlayhead (20.0);
    EXPECT_DOUBLE_EQ (view.getViewStart(), 14.0);

    // Near the end the page stops at the end of the part.
    view.setViewRange (this->total - 70.0, 60.0);
    view.setPlayhead (this->total - 20.0);
    view.setPlayhead (this->total - 5.0);
    EXPECT_DOUBLE_EQ (view.getViewStart(), this->total - 60.0);

    // A view the user scrolled away stays where it is while the playhead runs elsewhere.
    view.setViewRange (300.0, 60.0);
    view.setPlayhead (this->total - 4.0);
    view.setPlayhead (10.0);
    EXPECT_EQ (view.getViewStart(), 300.0);
    EXPECT_EQ (view.getPlayhead(), 10.0);
}

TEST (TimeViewRuler, StepsAreTheFirstThatIsSeventyPixelsWide)
{
    struct Case
    {
        double length;
        int width;
        double step;
    };
    const Case cases[] = {
        { 10.0, 1000, 1.0 },     { 60.0 * 60.0, 1000, 300.0 }, { 60.0, 916, 5.0 },   { 30.0, 916, 5.0 },
        { 510.0, 916, 60.0 },    { 3.0 * 3600.0, 1600, 600.0 }, { 1.0e6, 1000, 3600.0 }, { 10.0, 0, 3600.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (TimeView::rulerStep (c.length, c.width), c.step) << c.length << " s over " << c.width << " px";
}
} // namespace
