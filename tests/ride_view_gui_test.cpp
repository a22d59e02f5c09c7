// The ride view: its column cache against a plain computation from the analysis record
// and the plan, seeking, the playhead's stripe repaints and the readout under the pointer,
// driven through the view's own handlers. The zoom model it shares with the cut view is
// tested in time_views_gui_test.
#include "app/look/AppFont.h"
#include "app/look/Skin.h"
#include "app/look/ValueFormatting.h"
#include "app/views/RideView.h"
#include "engine/TextLookup.h"
#include "support/ComponentRendering.h"
#include "support/RepaintRecorder.h"
#include "support/SetRecording.h"
#include "support/SyntheticAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
using evenset::fixtures::measureSetPart;
using evenset::fixtures::planSetRecording;
using evenset::fixtures::setRecording;
using evenset::testing::mouseEventAt;
namespace setTimes = evenset::fixtures::setTimes;
namespace palette = evenset::palette;

const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
const auto rightButton = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

// The columns worked out block by block, straight from the record and the plan.
std::vector<RideView::Column> plainColumns (const evenset::Analysis& a, const evenset::Plan* plan, double start,
                                            double length, int n)
{
    std::vector<RideView::Column> out ((size_t) n);
    const auto sr = a.sampleRate;
    const auto blocks = (int64_t) a.peak32.size();
    const auto hopLength = 5.0 * a.blockSize;

    for (int i = 0; i < n; ++i)
    {
        auto& c = out[(size_t) i];
        const auto t0 = i * length / n + start, t1 = (i + 1) * length / n + start;
        const auto mid = (t0 + t1) * 0.5 * sr;
        const auto first = std::clamp ((int64_t) (t0 * sr / 32.0), (int64_t) 0, blocks - 1);
        const auto stop = (int64_t) (t1 * sr / 32.0);
        const auto end = stop >= first + 1 ? std::min (stop, blocks) : first + 1;

        float w = 1.0f;
        if (plan != nullptr)
        {
            const auto r = evenset::interpolateHops (plan->rideDb, mid / plan->hop);
            w = r > -100.0f ? std::pow (10.0f, r / 20.0f) : 0.0f;
        }

        double power = 0.0, powerAfter = 0.0;
        float minLim = 1.0f;
        for (auto j = first; j < end; ++j)
        {
            const auto lim = plan != nullptr && j < (int64_t) plan->limiterGain.size() ? plan->limiterGain[(size_t) j] : 1.0f;
            const auto fade = plan != nullptr ? plan->fadeGainAt (32.0 * (double) j) : 1.0f;
            const auto g = lim * w * fade;
            c.peakBefore = std::max (c.peakBefore, a.peak32[(size_t) j]);
            c.peakAfter = std::max (c.peakAfter, g * a.peak32[(size_t) j]);
            power += a.power32[(size_t) j];
            powerAfter += (double) a.power32[(size_t) j] * g * g;
            minLim = std::min (minLim, lim);
        }
        c.rmsBefore = (float) std::sqrt (power / (double) (end - first));
        c.rmsAfter = (float) std::sqrt (powerAfter / (double) (end - first));
        if (plan == nullptr)
            continue;

        const auto ha = t0 * sr / hopLength, hb = t1 * sr / hopLength;
        if (hb - ha >= 1.0)
        {
            double sum = 0.0;
            int count = 0;
            for (auto k = (int64_t) std::ceil (ha); k <= (int64_t) std::floor (hb); ++k)
                if (k >= 0 && k < (int64_t) plan->hopLoudness.size())
                {
                    sum += std::max (plan->hopLoudness[(size_t) k], -60.0f);
                    ++count;
                }
            c.loudnessBefore = count > 0 ? (float) (sum / count) : -120.0f;
        }
        else
            c.loudnessBefore = evenset::interpolateHops (plan->hopLoudness, mid / hopLength);

        c.trackBefore = evenset::interpolateHops (plan->trackLevel, mid / hopLength);
        c.rideDb = plan->rideDbAt (mid);
        c.limitDb = minLim > 0.0f ? std::max (20.0f * std::log10 (minLim), -60.0f) : -60.0f;
        c.trackAfter = c.trackBefore + c.rideDb;
        c.loudnessAfter = c.loudnessBefore + c.rideDb;
    }
    return out;
}

void expectColumnsMatch (const std::vector<RideView::Column>& got, const std::vector<RideView::Column>& want,
                         const std::string& what)
{
    ASSERT_EQ (got.size(), want.size()) << what;
    const auto near = [] (float a, float b, float relative) { return std::abs (a - b) <= relative * std::max (std::abs (b), 1.0e-6f); };
    // A plan without any track level (a part too short or too quiet for one) has none in
    // any column either.
    const auto same = [] (float a, float b) { return a == b || (std::isnan (a) && std::isnan (b)); };
    int wrong = 0;
    for (size_t i = 0; i < got.size() && wrong < 5; ++i)
    {
        const auto& g = got[i];
        const auto& w = want[i];
        const bool matches = g.peakBefore == w.peakBefore && near (g.peakAfter, w.peakAfter, 1.0e-6f)
                          && near (g.rmsBefore, w.rmsBefore, 1.0e-6f) && near (g.rmsAfter, w.rmsAfter, 1.0e-5f)
                          && g.loudnessBefore == w.loudnessBefore && g.loudnessAfter == w.loudnessAfter
                          && same (g.trackBefore, w.trackBefore) && same (g.trackAfter, w.trackAfter) && g.rideDb == w.rideDb
                          && g.limitDb == w.limitDb;
        if (! matches)
        {
            ++wrong;
            ADD_FAILURE() << what << ", column " << i << ": peak " << g.peakBefore << "/" << w.peakBefore << " after "
                          << g.peakAfter << "/" << w.peakAfter << " rms " << g.rmsBefore << "/" << w.rmsBefore << " after "
                          << g.rmsAfter << "/" << w.rmsAfter << " loudness " << g.loudnessBefore << "/" << w.loudnessBefore
                          << " track " << g.trackBefore << "/" << w.trackBefore << " ride " << g.rideDb << "/" << w.rideDb
                          << " limit " << g.limitDb << "/" << w.limitDb;
        }
    }
}

TEST (RideViewColumns, MatchAPlainComputationFromTheRecordAndThePlan)
{
    const auto& set = setRecording();
    ASSERT_NE (set.plan, nullptr);

    // Fades make the first and last stretches go through the fade gain block by block;
    // track D's clicks go through the limiter.
    evenset::PlanSettings settings;
    settings.fadeInSeconds = 20.0f;
    settings.fadeOutSeconds = 30.0f;
    settings.rangeDb = 7.5f;
    const auto faded = planSetRecording (settings);
    ASSERT_GT (faded->limiterMaxDb, 0.1f);

    struct Case
    {
        const char* name;
        double start, length; // negative length: the whole part
        int width;
    };
    const Case cases[] = {
        { "whole part", 0.0, -1.0, 968 },
        { "zoomed on the limited track", setTimes::trackD + 10.0, 37.3, 968 },
        { "zoomed on the fade-in", 0.0, 25.0, 968 },
        { "ending in a partial column at the end of the part", 1.0e9, 41.37, 968 },
        { "ten seconds over few pixels", 230.0, 10.0, 70 },
        { "one pixel", 0.0, -1.0, 53 },
    };

    RideView view, grouped;
    for (const auto* plan : { set.plan.get(), faded.get(), (const evenset::Plan*) nullptr })
        for (const auto& c : cases)
        {
            view.setSize (c.width, 426);
            view.setAnalysis (set.analysis);
            if (plan != nullptr)
                view.setPlan (plan == faded.get() ? faded : set.plan);
            view.setViewRange (c.start, c.length < 0.0 ? view.totalSeconds() : c.length);

            const auto want = plainColumns (*set.analysis, plan, view.getViewStart(), view.getViewLength(),
                                            view.getPlotArea().getWidth());
            expectColumnsMatch (view.getColumns(), want, std::string (c.name) + (plan == nullptr ? ", no plan" : ""));

            if (plan == nullptr)
                continue;

            // With the sums of the groups made beside the plan (as the plan thread does),
            // the very same columns.
            const auto& shared = plan == faded.get() ? faded : set.plan;
            grouped.setSize (c.width, 426);
            grouped.setAnalysis (set.analysis, view.getSummary());
            grouped.setPlan (shared, GainedBlockSums::sumGroups (*set.analysis, *view.getSummary(), *shared));
            ASSERT_NE (grouped.getPlanGroups(), nullptr);
            grouped.setViewRange (view.getViewStart(), view.getViewLength());
            const auto& a = grouped.getColumns();
            const auto& b = view.getColumns();
            ASSERT_EQ (a.size(), b.size()) << c.name;
            EXPECT_EQ (std::memcmp (a.data(), b.data(), a.size() * sizeof (RideView::Column)), 0) << c.name;
        }

    // Some columns of the faded plan are limited and some faded, so both paths were taken.
    view.setSize (968, 426);
    view.setAnalysis (set.analysis);
    view.setPlan (faded);
    const auto& columns = view.getColumns();
    EXPECT_LT (std::min_element (columns.begin(), columns.end(), [] (auto& a, auto& b) { return a.limitDb < b.limitDb; })->limitDb, -0.5f);
    EXPECT_LT (columns.front().peakAfter, columns.front().peakBefore * 0.01f);
    EXPECT_EQ (view.getRideScaleDb(), 9.0f);
}

TEST (RideViewColumns, APartShorterThanThePlotGivesEveryColumnAtLeastOneBlock)
{
    // 1.5 s hold about 2,067 blocks, fewer than the 2,948 columns.
    const auto part = measureSetPart (setTimes::trackB + 3.0, 1.5);
    ASSERT_NE (part, nullptr);
    const auto plan = evenset::buildPlan (*part, {});

    RideView view;
    view.setSize (3000, 426);
    view.setAnalysis (part);
    view.setPlan (plan);
    ASSERT_LT ((int) part->peak32.size(), view.getPlotArea().getWidth());

    const auto want = plainColumns (*part, plan.get(), view.getViewStart(), view.getViewLength(), view.getPlotArea().getWidth());
    expectColumnsMatch (view.getColumns(), want, "1.5 s part");
    for (const auto& c : view.getColumns())
        EXPECT_GT (c.peakBefore, 0.0f);
}

TEST (RideViewColumns, TheFaderRideScaleFollowsTheRangeInThreeDecibelSteps)
{
    RideView view;
    view.setSize (968, 426);
    view.setAnalysis (setRecording().analysis);
    EXPECT_EQ (view.getRideScaleDb(), 6.0f);

    for (const auto& [range, scale] : { std::pair { 6.0f, 6.0f }, { 7.5f, 9.0f }, { 1.0f, 3.0f }, { 12.0f, 12.0f }, { 3.1f, 6.0f } })
    {
        evenset::PlanSettings settings;
        settings.rangeDb = range;
        view.setPlan (planSetRecording (settings));
        view.getColumns();
        EXPECT_EQ (view.getRideScaleDb(), scale) << range;
    }
}

TEST (RideView, AClickOrDragSeeksToTheTimeUnderThePointer)
{
    RideView view;
    view.setSize (968, 426);
    std::vector<double> seeks;
    view.onSeek = [&seeks] (double t) { seeks.push_back (t); };

    // Nothing to seek in without a recording.
    view.mouseDown (mouseEventAt (view, 100.0f, 100.0f, leftButton));
    EXPECT_TRUE (seeks.empty());

    view.setAnalysis (setRecording().analysis);
    view.setViewRange (120.0, 60.0);
    const auto plot = view.getPlotArea();
    const auto ruler = view.getRulerArea();

    view.mouseDown (mouseEventAt (view, 300.5f, 50.0f, leftButton));
    ASSERT_EQ (seeks.size(), 1u);
    EXPECT_DOUBLE_EQ (seeks.back(), view.xToTime (300.5f));
    EXPECT_NEAR (view.timeToX (seeks.back()), 300.5f, 1.0e-3f);

    // Dragging scrubs, with any button and past the plot's edge (clamped to the part).
    view.mouseDrag (mouseEventAt (view, 450.0f, 10.0f, rightButton));
    EXPECT_DOUBLE_EQ (seeks.back(), view.xToTime (450.0f));
    view.setViewRange (0.0, 60.0);
    view.mouseDrag (mouseEventAt (view, -40.0f, 10.0f, leftButton));
    EXPECT_EQ (seeks.back(), 0.0);
    view.mouseUp (mouseEventAt (view, -40.0f, 10.0f));

    // A press on the ruler seeks; a press with the right button, beside the plot or below
    // the ruler does not.
    const auto before = seeks.size();
    view.mouseDown (mouseEventAt (view, 200.0f, (float) ruler.getY() + 5.0f, leftButton));
    EXPECT_EQ (seeks.size(), before + 1);
    view.mouseDown (mouseEventAt (view, 200.0f, 50.0f, rightButton));
    view.mouseDown (mouseEventAt (view, (float) plot.getRight() + 2.0f, 50.0f, leftButton));
    view.mouseDown (mouseEventAt (view, 200.0f, (float) ruler.getBottom(), leftButton));
    EXPECT_EQ (seeks.size(), before + 1);
}

// A playhead step repaints a narrow stripe, and that stripe is enough: painted over the
// view as it was, it leaves no trace of the old playhead or of its triangle on the ruler.
TEST (RideView, APlayheadThatStaysInViewRepaintsOnlyItsStripe)
{
    evenset::setSkin (1);
    RideView view;
    view.setSize (968, 426);
    view.setVisible (true);
    view.setAnalysis (setRecording().analysis);
    view.setPlan (setRecording().plan);
    view.setViewRange (100.0, 60.0);

    for (const auto& [from, to] : { std::pair { 130.0, 130.033 }, std::pair { 130.0, 131.0 }, std::pair { 140.0, 139.2 } })
    {
        SCOPED_TRACE (testing::Message() << from << " s to " << to << " s");
        view.setPlayhead (from);
        auto image = evenset::testing::renderComponent (view, juce::Colours::black);

        juce::Rectangle<int> stripe;
        {
            evenset::testing::RepaintRecorder repaints (view);
            view.setPlayhead (to);
            ASSERT_EQ (repaints.areas().size(), 1u);
            stripe = repaints.areas().front();
        }
        EXPECT_EQ (stripe.getHeight(), 426);
        EXPECT_LE (stripe.getWidth(), std::abs (view.timeToX (to) - view.timeToX (from)) + 14.0f);

        {
            juce::Graphics g (image);
            g.reduceClipRegion (stripe);
            g.fillAll (juce::Colours::black);
            view.paintEntireComponent (g, false);
        }
        const auto whole = evenset::testing::renderComponent (view, juce::Colours::black);
        const auto playheadPixels = [&] (const juce::Image& i)
        { return evenset::testing::countPixelsNear (i, view.getLocalBounds(), evenset::palette::playhead, 60); };
        EXPECT_GT (playheadPixels (whole), 400);
        EXPECT_EQ (playheadPixels (image), playheadPixels (whole));
    }

    // A step smaller than 0.1 ms repaints nothing.
    evenset::testing::RepaintRecorder repaints (view);
    view.setPlayhead (139.20005);
    EXPECT_TRUE (repaints.areas().empty());

    // Turning the page repaints the whole view.
    view.setPlayhead (170.0);
    ASSERT_FALSE (repaints.areas().empty());
    EXPECT_EQ (repaints.areas().back(), view.getLocalBounds());
}

TEST (RideView, ThePageStaysWhileTheThumbIsHeld)
{
    RideView view;
    view.setSize (968, 426);
    view.setAnalysis (setRecording().analysis);
    view.setViewRange (100.0, 60.0);
    view.setPlayhead (150.0);

    const auto bar = view.getScrollbarArea();
    const auto thumbX = (float) bar.getX() + (float) bar.getWidth() * (100.0f / 450.0f);
    view.mouseDown (mouseEventAt (view, thumbX, (float) bar.getCentreY(), leftButton));
    const auto start = view.getViewStart();
    view.setPlayhead (175.0);
    EXPECT_EQ (view.getViewStart(), start);
    view.mouseUp (mouseEventAt (view, thumbX, (float) bar.getCentreY()));

    // Once released, the playhead is outside the view and does not pull it along.
    view.setPlayhead (176.0);
    EXPECT_EQ (view.getViewStart(), start);
}

TEST (RideView, TheReadoutShowsTrackLevelRideAndLimitUnderThePointer)
{
    evenset::setLanguage (0);
    const auto& set = setRecording();
    RideView view;
    view.setSize (968, 426);
    view.setAnalysis (set.analysis);
    const auto plot = view.getPlotArea();
    EXPECT_TRUE (view.hoverText (300.0f).isEmpty()); // no plan yet

    view.setPlan (set.plan);
    EXPECT_TRUE (view.hoverText ((float) plot.getRight()).isEmpty());
    EXPECT_TRUE (view.hoverText ((float) plot.getX() - 1.0f).isEmpty());

    const auto& columns = view.getColumns();
    const auto arrow = juce::String::fromUTF8 (" \xe2\x86\x92 ");
    int limited = 0;
    for (int i = 0; i < (int) columns.size(); i += 7)
    {
        const auto& c = columns[(size_t) i];
        auto want = evenset::formatTime (view.xToTime ((float) (plot.getX() + i) + 0.25f), false) + "    TRACK "
                    + evenset::formatDb (c.trackBefore, 1) + arrow + evenset::formatDb (c.trackAfter, 1) + " LUFS    RIDE "
                    + evenset::formatSignedDb (c.rideDb, 1) + " dB";
        if (c.limitDb < -0.05f)
        {
            want << "    LIMIT " << evenset::formatDb (c.limitDb, 1) << " dB";
            ++limited;
        }
        EXPECT_EQ (view.hoverText ((float) (plot.getX() + i) + 0.25f), want);
    }
    EXPECT_GT (limited, 0);

    evenset::setLanguage (1);
    EXPECT_TRUE (view.hoverText (300.0f).contains ("FADER "));
    evenset::setLanguage (0);
}

TEST (RideView, ASilentPartWithoutTrackLevelsPaintsWithoutThem)
{
    // The room noise before the music is too quiet for any track level: the plan's track
    // level is not a number throughout.
    const auto part = measureSetPart (0.0, 3.0);
    ASSERT_NE (part, nullptr);
    const auto plan = evenset::buildPlan (*part, {});
    ASSERT_TRUE (std::isnan (plan->trackLevel.front()));

    evenset::setSkin (2);
    RideView view;
    view.setSize (968, 426);
    view.setAnalysis (part);
    view.setPlan (plan);
    view.mouseMove (mouseEventAt (view, 400.0f, 40.0f));
    const auto image = evenset::testing::renderComponent (view, evenset::palette::background);
    EXPECT_FALSE (view.hoverText (400.0f).contains ("TRACK"));
    EXPECT_TRUE (view.hoverText (400.0f).contains ("RIDE"));
    EXPECT_EQ (image.getWidth(), 968);
}
TEST (RideView, CaptionsLegendAndHintStayReadableUnderCurvesLinesAndTheReadout)
{
    // Ten minutes at -14 LUFS in the smallest window's view. A manual target of -8 rides
    // the whole set up by the full 6 dB, along the fader-ride panel's top; one of -17.5
    // puts the track level before 3.5 LU above the target, near the loudness panel's top.
    const auto part = std::make_shared<evenset::Analysis> (evenset::fixtures::makeAnalysis ({ { 600.0, -14.0f } }));
    const auto caption = evenset::makeAppFont (11.0f), legend = evenset::makeAppFont (10.0f);

    // The boxes a text takes at the top left of a panel (a line of the font's height) and
    // in a legend item's row.
    const auto captionBox = [&] (juce::Rectangle<int> panel, const char* text)
    { return juce::Rectangle<int> (panel.getX() + 10, panel.getY() + 6, (int) caption.getStringWidthFloat (evenset::tr (text)), 11); };
    const auto legendBox = [&] (juce::Rectangle<int> panel, int item, const char* text)
    {
        return juce::Rectangle<int> (panel.getX() + 10 + 150 + item * 169 + 19, panel.getY() + 6,
                                     (int) legend.getStringWidthFloat (evenset::tr (text)), 14);
    };

    for (int skin : { 0, 1, 2 })
    {
        evenset::setSkin (skin);
        evenset::setLanguage (0);
        RideView view;
        view.setSize (788, 346);
        view.setAnalysis (part);
        view.setLeveledHeard (false);

        evenset::PlanSettings boost;
        boost.autoTarget = false;
        boost.targetLufs = -8.0f;
        view.setPlan (evenset::buildPlan (*part, boost));
        auto image = evenset::testing::renderComponent (view, palette::background);
        const auto ride = captionBox (view.getRideArea(), "FADER RIDE");
        ASSERT_LT (view.getRideArea().getY() + 5, ride.getY() + 2) << "the +6 dB line and the ride run through the caption's row";
        EXPECT_EQ (evenset::testing::countPixelsNear (image, ride, palette::accent, 60), 0) << skin;
        EXPECT_GT (evenset::testing::countPixelsNear (image, ride, palette::textDim, 40), 10) << skin;

        evenset::PlanSettings cut = boost;
        cut.targetLufs = -17.5f;
        view.setPlan (evenset::buildPlan (*part, cut));
        image = evenset::testing::renderComponent (view, palette::background);
        const auto loudness = view.getLoudnessArea();
        for (const auto& box : { captionBox (loudness, "LOUDNESS (LUFS)"), legendBox (loudness, 0, "TRACK LEVEL BEFORE"),
                                 legendBox (loudness, 1, "TRACK LEVEL AFTER") })
        {
            EXPECT_EQ (evenset::testing::countPixelsNear (image, box, palette::originalBlue, 60), 0) << skin << box.toString();
            EXPECT_GT (evenset::testing::countPixelsNear (image, box, palette::textDim, 40), 10) << skin << box.toString();
        }

        // The readout under the pointer, in the right half where it stands left of the
        // pointer, leaves the lane's caption and the zoom hint as they were.
        const auto before = evenset::testing::renderComponent (view, palette::background);
        const auto x = (float) view.getPlotArea().getRight() - 60.0f;
        view.mouseMove (mouseEventAt (view, x, 60.0f));
        const auto hovered = evenset::testing::renderComponent (view, palette::background);
        const auto row = view.getLaneArea().reduced (10, 6).withHeight (14).withRight ((int) x - 2);
        EXPECT_EQ (evenset::testing::pixelsChanged (before, hovered, row, 0), 0) << skin;
        EXPECT_GT (evenset::testing::pixelsChanged (before, hovered, view.getLaneArea(), 0), 500) << skin;
    }
    evenset::setSkin (1);
}
} // namespace
