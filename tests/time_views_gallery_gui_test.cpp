// Renders the ride view and the cut view of a recorded set, at the size the main window
// gives them, in each skin and both languages, into PNG files beside the test programs
// (build/tests/rendered/), to be looked at: the ride view and the before/after view with
// the leveled and with the original version heard, the ride view zoomed in with its
// scrollbar and the readout under the pointer, the cut view with its handles moved and the
// playhead and with its handles close together, and both in the smallest window.
#include "app/look/EvensetLookAndFeel.h"
#include "app/look/Skin.h"
#include "app/look/Textures.h"
#include "app/views/CutView.h"
#include "app/views/RideView.h"
#include "engine/TextLookup.h"
#include "support/ComponentRendering.h"
#include "support/SetRecording.h"
#include "support/PixelProbes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using evenset::testing::expectColourAt;
using evenset::testing::expectPixelsNear;
using evenset::fixtures::setRecording;
namespace setTimes = evenset::fixtures::setTimes;

// The view area of the main window at its starting size of 1180 x 780, and at its
// smallest, 1000 x 700.
constexpr int viewWidth = 968, viewHeight = 426;
constexpr int smallWidth = 788, smallHeight = 346;

// The view over the skin's background, as the main window shows it.
juce::Image render (juce::Component& view)
{
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    juce::Graphics g (image);
    g.setTiledImageFill (evenset::getBackgroundTexture(), -16, -110, 1.0f);
    g.fillAll();
    view.paintEntireComponent (g, false);
    return image;
}

void write (const juce::Image& image, const juce::String& name)
{
    const auto file = evenset::testing::renderedImagesFolder().getChildFile (name + ".png");
    ASSERT_TRUE (evenset::testing::writePng (image, file)) << file.getFullPathName();
}

void hoverAt (juce::Component& view, float x, float y)
{
    view.mouseMove (evenset::testing::mouseEventAt (view, { x, y }, {}, 0, { x, y }));
}

// A caption's text in its colour, at the top left of a panel.
void expectCaption (const juce::Image& image, juce::Rectangle<int> panel, juce::Colour colour, const juce::String& what)
{
    expectPixelsNear (image, { panel.getX() + 10, panel.getY() + 6, 80, 14 }, colour, 40, 20, what);
}

// The playhead's column from the plot's top to the given bottom: the view painted again
// with the playhead 20 px away differs there in nine rows out of ten.
template <typename View>
void expectPlayhead (const juce::Image& image, View& view, int bottom, const juce::String& what)
{
    const auto plot = view.getPlotArea();
    const auto at = view.getPlayhead();
    const auto x = (int) std::floor (view.timeToX (at)); // a column the playhead covers at least three quarters of
    view.setPlayhead (view.xToTime ((float) (x + (x + 30 < plot.getRight() ? 20 : -20))));
    const auto moved = render (view);
    view.setPlayhead (at);

    const juce::Rectangle<int> column (x, plot.getY(), 1, bottom - plot.getY());
    EXPECT_GE (evenset::testing::pixelsChanged (image, moved, column, 25), column.getHeight() * 9 / 10)
        << what << ": playhead at x = " << x;
}

// A line one or two pixels wide in a colour, filling the rows top .. bottom at x.
void expectVerticalLine (const juce::Image& image, float x, int top, int bottom, juce::Colour colour, const juce::String& what)
{
    const auto column = (int) std::floor (x);
    int rows = 0;
    for (int y = top; y < bottom; ++y)
        for (int dx : { -1, 0, 1 })
            if (evenset::testing::colourDistance (image.getPixelAt (column + dx, y), colour) <= 24)
            {
                ++rows;
                break;
            }
    EXPECT_GE (rows, (bottom - top) * 9 / 10) << what << " at x = " << x;
}

// The scrollbar's thumb in the accent colour where the view's range puts it (its middle
// at the middle of the range, as a share of the whole), over the well colour.
void expectScrollbar (const juce::Image& image, TimeView& view, const juce::String& what)
{
    namespace palette = evenset::palette;
    const auto bar = view.getScrollbarArea();
    const auto middle = (view.getViewStart() + view.getViewLength() / 2.0) / view.totalSeconds();
    const auto thumbX = bar.getX() + juce::roundToInt (middle * bar.getWidth());
    expectColourAt (image, thumbX, bar.getCentreY(), palette::well.overlaidWith (palette::accent.withAlpha ((juce::uint8) 191)),
                    6, what + ": scrollbar thumb");
    const auto wellX = middle > 0.5 ? bar.getX() + 8 : bar.getRight() - 8;
    expectColourAt (image, wellX, bar.getCentreY(), palette::well, 6, what + ": scrollbar well");
}

// The ride view in mode 0: its lane's caption in the heard version's colour over the
// panel colour, the ride panel's caption, the playhead, and the limiter's strip red at
// exactly the columns the plan limits (away from the panel's rounded ends and the lines
// of the playhead and the pointer).
void expectRidePainted (const juce::Image& image, RideView& view, float hoverX, const juce::String& what)
{
    namespace palette = evenset::palette;
    const auto lane = view.getLaneArea();
    expectCaption (image, lane, view.isLeveledHeard() ? palette::accent : palette::originalBlue, what + ": lane caption");
    expectCaption (image, view.getRideArea(), palette::textDim, what + ": ride caption");
    expectColourAt (image, lane.getX() + 8, lane.getBottom() - 6, palette::panel, 4, what + ": lane panel");
    expectPlayhead (image, view, view.getRulerArea().getBottom(), what);

    const auto strip = view.getLimitArea();
    const auto plot = view.getPlotArea();
    const auto& columns = view.getColumns();
    int limited = 0, wrong = 0;
    for (int i = 0; i < (int) columns.size(); ++i)
    {
        const auto x = plot.getX() + i;
        if (x < strip.getX() + 8 || x >= strip.getRight() - 8 || std::abs ((float) x - view.timeToX (view.getPlayhead())) < 3.0f
            || std::abs ((float) x - hoverX) < 2.0f)
            continue;
        const bool limits = columns[(size_t) i].limitDb <= -0.05f;
        const bool red = evenset::testing::colourDistance (image.getPixelAt (x, strip.getBottom() - 2), palette::panel) > 20;
        limited += limits ? 1 : 0;
        wrong += limits != red ? 1 : 0;
    }
    EXPECT_EQ (wrong, 0) << what << ": columns whose limiter strip is wrong, of " << limited << " limited";
    if (view.getViewLength() >= view.totalSeconds())
    {
        EXPECT_GT (limited, 0) << what << ": the whole set, where the plan limits the clicks of a track";
    }
}

// The before/after view: the original's lane captioned in blue above the leveled one's
// in the accent colour, over the panel colour, and the playhead.
void expectBeforeAfterPainted (const juce::Image& image, RideView& view, const juce::String& what)
{
    namespace palette = evenset::palette;
    expectCaption (image, view.getBeforeLaneArea(), palette::originalBlue, what + ": before caption");
    expectCaption (image, view.getAfterLaneArea(), palette::accent, what + ": after caption");
    const auto before = view.getBeforeLaneArea();
    expectColourAt (image, before.getX() + 8, before.getBottom() - 6, palette::panel, 4, what + ": lane panel");
    expectPlayhead (image, view, view.getRulerArea().getBottom(), what);
}

// The readout under the pointer: a card beside the pointer's line (right of it in the
// plot's left half, else left of it) near the top of a lane, its text in the text colour.
void expectReadout (const juce::Image& image, RideView& view, float x, juce::Rectangle<int> lane, const juce::String& what)
{
    namespace palette = evenset::palette;
    const auto p = (int) x;
    const auto rightOfIt = p < view.getPlotArea().getCentreX();
    const juce::Rectangle<int> side (rightOfIt ? p + 10 : p - 210, lane.getY(), 200, 60);
    expectPixelsNear (image, side, palette::panel.overlaidWith (palette::card.withAlpha (0.95f)), 3, 1000,
                      what + ": readout card");
    expectPixelsNear (image, side, palette::text, 40, 40, what + ": readout text");
}

// The cut view: the handles in the accent colour over the waveform's height (where the
// playhead does not stand over them), the part outside them darkened, the playhead, and
// the readout's text in the button band.
void expectCutPainted (const juce::Image& image, CutView& view, const juce::String& what)
{
    namespace palette = evenset::palette;
    const auto wave = view.getWaveformArea();
    for (const auto t : { view.getCutStart(), view.getCutEnd() })
    {
        const auto x = view.timeToX (t);
        if (x >= (float) wave.getX() && x < (float) wave.getRight() && std::abs (x - view.timeToX (view.getPlayhead())) > 3.0f)
            expectVerticalLine (image, x, wave.getY(), wave.getBottom(), palette::accent, what + ": handle");
    }
    const auto darkened = palette::panel.overlaidWith (juce::Colours::black.withAlpha (0.62f));
    if (view.timeToX (view.getCutEnd()) < (float) wave.getRight() - 8.0f)
        expectColourAt (image, wave.getRight() - 4, wave.getBottom() - 4, darkened, 6, what + ": cut away after the end");
    if (view.timeToX (view.getCutStart()) > (float) wave.getX() + 8.0f)
        expectColourAt (image, wave.getX() + 4, wave.getBottom() - 4, darkened, 6, what + ": cut away before the start");
    expectPlayhead (image, view, view.getRulerArea().getBottom(), what);
    expectPixelsNear (image, view.getReadoutArea(), palette::text, 40, 60, what + ": readout");
}

struct Language
{
    int index;
    const char* name;
};

TEST (TimeViewsGallery, RendersBothViewsInEachSkinAndLanguage)
{
    const auto& set = setRecording();
    ASSERT_NE (set.plan, nullptr);

    evenset::setSkin (1);
    EvensetLookAndFeel lnf;
    RideView ride;
    CutView cut;
    ride.setLookAndFeel (&lnf);
    cut.setLookAndFeel (&lnf);
    ride.setSize (viewWidth, viewHeight);
    cut.setSize (viewWidth, viewHeight);

    const char* skins[] = { "light", "medium", "dark" };
    for (const auto language : { Language { 0, "en" }, Language { 1, "es" } })
        for (int skin : { 0, 1, 2 })
        {
            evenset::setLanguage (language.index);
            evenset::setSkin (skin);
            lnf.applySkinColours();
            const auto suffix = juce::String ("-") + skins[skin] + "-" + language.name;

            ride.setAnalysis (set.analysis);
            ride.setPlan (set.plan);
            ride.setPlayhead (setTimes::breakdown + 5.0);
            for (int mode : { 0, 1 })
                for (bool leveled : { true, false })
                {
                    ride.setMode (mode);
                    ride.setLeveledHeard (leveled);
                    const auto name = juce::String (mode == 0 ? "ride-view" : "before-after")
                                      + (leveled ? "-leveled" : "-original") + suffix;
                    const auto image = render (ride);
                    write (image, name);
                    if (mode == 0)
                        expectRidePainted (image, ride, -1.0f, name);
                    else
                        expectBeforeAfterPainted (image, ride, name);
                }

            // Zoomed to a minute around the breakdown, the pointer over it.
            ride.setMode (0);
            ride.setLeveledHeard (true);
            ride.setViewRange (setTimes::breakdown - 30.0, 60.0);
            const auto rideHover = ride.timeToX (setTimes::breakdown + 12.0);
            hoverAt (ride, rideHover, 60.0f);
            auto image = render (ride);
            write (image, "ride-view-zoomed" + suffix);
            expectRidePainted (image, ride, rideHover, "ride-view-zoomed" + suffix);
            expectReadout (image, ride, rideHover, ride.getLaneArea(), "ride-view-zoomed" + suffix);
            expectScrollbar (image, ride, "ride-view-zoomed" + suffix);
            ride.setMode (1);
            const auto compareHover = ride.timeToX (setTimes::breakdown - 20.0);
            hoverAt (ride, compareHover, 200.0f);
            image = render (ride);
            write (image, "before-after-zoomed" + suffix);
            expectBeforeAfterPainted (image, ride, "before-after-zoomed" + suffix);
            expectReadout (image, ride, compareHover, ride.getAfterLaneArea(), "before-after-zoomed" + suffix);
            ride.mouseExit (evenset::testing::mouseEventAt (ride, { -1.0f, -1.0f }, {}, 0, { -1.0f, -1.0f }));

            cut.setAnalysis (set.analysis);
            cut.updateTexts();
            cut.setResetEnabled (true);
            cut.setCut (setTimes::trackA - 1.0, setTimes::tail + 1.0);
            cut.setPlayhead (setTimes::trackC);
            image = render (cut);
            write (image, "cut-view" + suffix);
            expectCutPainted (image, cut, "cut-view" + suffix);

            // The handles 10 s apart: their times stand outside them.
            cut.setCut (setTimes::trackC, setTimes::trackC + 10.0);
            image = render (cut);
            write (image, "cut-view-close-handles" + suffix);
            expectCutPainted (image, cut, "cut-view-close-handles" + suffix);

            cut.setViewRange (setTimes::tail - 40.0, 50.0);
            cut.setPlayhead (setTimes::tail - 12.0);
            image = render (cut);
            write (image, "cut-view-zoomed" + suffix);
            expectCutPainted (image, cut, "cut-view-zoomed" + suffix);
            expectScrollbar (image, cut, "cut-view-zoomed" + suffix);

            // In the smallest window the cut view's readout takes two lines.
            ride.setSize (smallWidth, smallHeight);
            cut.setSize (smallWidth, smallHeight);
            ride.setMode (0);
            ride.showWhole();
            image = render (ride);
            write (image, "ride-view-small" + suffix);
            expectRidePainted (image, ride, -1.0f, "ride-view-small" + suffix);
            cut.showWhole();
            image = render (cut);
            write (image, "cut-view-small" + suffix);
            expectCutPainted (image, cut, "cut-view-small" + suffix);
            const auto readout = cut.getReadoutArea();
            for (const auto& line : { readout.withHeight (readout.getHeight() / 2), readout.withTrimmedTop (readout.getHeight() / 2) })
                expectPixelsNear (image, line, evenset::palette::text, 40, 30, "cut-view-small" + suffix + ": a line of the readout");
            ride.setSize (viewWidth, viewHeight);
            cut.setSize (viewWidth, viewHeight);
        }

    evenset::setLanguage (0);
    ride.setLookAndFeel (nullptr);
    cut.setLookAndFeel (nullptr);
}
} // namespace
