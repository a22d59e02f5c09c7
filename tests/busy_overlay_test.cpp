/*
 * Tests BusyOverlay: where its card and CANCEL button sit for a given size, how progress is
 * clamped, and the texts for the percentage and the time left. It also checks how much of the bar
 * fills, which area one progress tick repaints, and that the card image the overlay keeps matches
 * a card drawn fresh. Skin and language are process-wide settings, and each test sets the ones it
 * relies on. Images come from renderComponent and are compared pixel by pixel, with colourDistance
 * as the tolerance.
 */
#include "app/look/Painters.h"
#include "app/look/Skin.h"
#include "app/views/BusyOverlay.h"
#include "engine/TextLookup.h"
#include "support/ComponentRendering.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
namespace palette = evenset::palette;

// The card is 520 wide by 188 high, centred: at 1180x780 it sits at ((1180-520)/2, (780-188)/2) =
// (330, 296). When the overlay is narrower it keeps a 20-pixel margin, so at 500 wide it is 460
// wide at x 20, and at 20 wide its width is -20. CANCEL's top is always the card's top plus 136.
TEST (BusyOverlay, CardAndCancelSitInTheMiddle)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> card, cancel;
    };

    const Case cases[] = {
        { 1180, 780, { 330, 296, 520, 188 }, { 525, 432, 130, 30 } },
        { 1148, 464, { 314, 138, 520, 188 }, { 509, 274, 130, 30 } },
        { 500, 300, { 20, 56, 460, 188 }, { 185, 192, 130, 30 } },
        { 90, 300, { 20, 56, 50, 188 }, { -17, 192, 130, 30 } },
        { 20, 100, { 20, -44, -20, 188 }, { -17, 92, 130, 30 } },
    };

    BusyOverlay overlay;

    for (const auto& c : cases)
    {
        overlay.setSize (c.w, c.h);
        EXPECT_EQ (overlay.getCardBounds(), c.card) << c.w << "x" << c.h;
        EXPECT_EQ (overlay.cancelButton.getBounds(), c.cancel) << c.w << "x" << c.h;

        // Any size paints, a card narrower than nothing included.
        const auto image = evenset::testing::renderComponent (overlay, juce::Colours::black);
        EXPECT_EQ (image.getWidth(), c.w);
    }

    // CANCEL is the overlay's only child, and it never takes keyboard focus.
    EXPECT_EQ (overlay.getNumChildComponents(), 1);
    EXPECT_TRUE (overlay.cancelButton.isVisible());
    EXPECT_FALSE (overlay.cancelButton.getWantsKeyboardFocus());
    EXPECT_EQ (overlay.cancelButton.getButtonText(), "CANCEL");
}

// Values are clamped into 0..1, infinities included, and a NaN is ignored.
TEST (BusyOverlay, ProgressIsClampedAndRestartedByShow)
{
    BusyOverlay overlay;
    overlay.setSize (1180, 780);

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto infinity = std::numeric_limits<double>::infinity();

    // A NaN leaves the last progress standing.
    for (auto [in, stored] : { std::pair { 1.7, 1.0 }, { -0.2, 0.0 }, { 0.25, 0.25 }, { nan, 0.25 }, { 1.0, 1.0 },
                               { -infinity, 0.0 }, { infinity, 1.0 }, { nan, 1.0 } })
    {
        overlay.setProgress (in);
        EXPECT_DOUBLE_EQ (overlay.getProgress(), stored) << in;
    }

    overlay.show ("Measuring", "set.wav");
    EXPECT_DOUBLE_EQ (overlay.getProgress(), 0.0);
}

// 0.125 is 12.5 %, which rounds down to the even 12; 0.375 is 37.5 %, which rounds up to 38. A NaN
// shows as 0 %.
TEST (BusyOverlay, PercentageRoundsHalvesToEven)
{
    const std::pair<double, const char*> cases[] = {
        { 0.0, "0 %" }, { 0.5, "50 %" }, { 0.125, "12 %" }, { 0.375, "38 %" }, { 0.994, "99 %" }, { 1.0, "100 %" },
        { 0.0049, "0 %" }, { std::numeric_limits<double>::quiet_NaN(), "0 %" },
    };

    for (const auto& [progress, text] : cases)
        EXPECT_EQ (BusyOverlay::percentText (progress), text) << progress;
}

TEST (BusyOverlay, TimeLeftIsEstimatedFromTheProgressSoFar)
{
    evenset::setLanguage (0);

    struct Case
    {
        double progress, elapsed;
        const char* text;
    };

    const Case cases[] = {
        { 0.02, 10.0, "" },       { 0.03, 10.0, "" },          { 0.5, 0.9, "" },
        { 0.5, 1.0, "" },         { 0.5, 20.0, "20 s left" },  { 0.9, 5.0, "1 s left" },
        { 0.1, 10.0, "2 min left" }, { 0.25, 20.0, "1 min left" }, { 0.5, 59.5, "60 s left" },
        { 0.999, 0.0, "Finishing..." }, { 1.0, 100.0, "Finishing..." }, { 0.04, 2.0, "48 s left" },
        { 0.31, 1.01, "3 s left" }, { 0.05, 600.0, "190 min left" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (BusyOverlay::timeLeftText (c.progress, c.elapsed), c.text) << c.progress << " after " << c.elapsed;

    // The number goes in after the text is translated.
    evenset::setLanguage (1);
    // The translated template is filled in, so a translation can place the number anywhere in its
    // text.
    EXPECT_EQ (BusyOverlay::timeLeftText (0.5, 20.0), evenset::tr ("%1 s left").replace ("%1", "20"));
    EXPECT_EQ (BusyOverlay::timeLeftText (0.1, 10.0), evenset::tr ("%1 min left").replace ("%1", "2"));
    EXPECT_EQ (BusyOverlay::timeLeftText (1.0, 0.0), evenset::tr ("Finishing..."));
    evenset::setLanguage (0);
}

// At 0.5 the fill ends 231 pixels in, half of the 464-pixel bar. At zero a 14-pixel stub still
// shows.
TEST (BusyOverlay, BarFillFollowsTheProgressWithAStubAtZero)
{
    evenset::setSkin (2);
    BusyOverlay overlay;
    overlay.setSize (1180, 780);
    overlay.show ("Measuring", "set.wav");

    // The bar is (358, 384, 464, 14); its middle row, away from the gloss.
    const int row = 384 + 10;
    // Under skin 2, set above, the fill is told apart from the empty track by its strong red
    // channel.
    const auto isFill = [] (juce::Colour c) { return c.getRed() > 0xa0; };

    struct Case
    {
        double progress;
        int lastFilled;
    };

    for (const auto c : { Case { 0.0, 358 + 13 }, Case { 0.5, 358 + 231 }, Case { 1.0, 358 + 463 } })
    {
        overlay.setProgress (c.progress);
        const auto image = evenset::testing::renderComponent (overlay, palette::background);
        EXPECT_TRUE (isFill (image.getPixelAt (c.lastFilled - 3, row))) << c.progress;

        // At full progress the pixel 3 past the end lies outside the bar, so only the filled side
        // is checked.
        if (c.progress < 1.0)
        {
            EXPECT_FALSE (isFill (image.getPixelAt (c.lastFilled + 3, row))) << c.progress;
        }
    }
}

// Records the areas a component asks to have repainted, instead of repainting them.
struct RepaintRecorder : juce::CachedComponentImage
{
    // Holds a reference to the caller's list, so that list must outlive the recorder.
    explicit RepaintRecorder (juce::RectangleList<int>& into) : areas (into) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        // A full invalidation is stored as a rectangle far larger than any overlay, so a test that
        // expects a small area fails on it.
        areas.add ({ -100000, -100000, 200000, 200000 });
        // Returning false keeps the request from going further, so nothing is actually repainted.
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return false;
    }
    void releaseResources() override {}

    juce::RectangleList<int>& areas;
};

TEST (BusyOverlay, AProgressTickRepaintsOnlyTheBarAndItsRow)
{
    BusyOverlay overlay;
    overlay.setSize (1180, 780);
    overlay.setVisible (true);
    overlay.show ("Measuring", "set.wav");

    juce::RectangleList<int> repainted;
    // The overlay takes ownership of the recorder; the clear below drops anything recorded before
    // the tick.
    overlay.setCachedComponentImage (new RepaintRecorder (repainted));
    repainted.clear();

    overlay.setProgress (0.5);
    ASSERT_EQ (repainted.getNumRectangles(), 1);

    // The bar (358, 384, 464, 14) and the row under it down to the card's +126, and
    // not the title, the subtitle or CANCEL.
    const auto area = repainted.getRectangle (0);
    EXPECT_EQ (area, overlay.getProgressArea());
    EXPECT_TRUE (area.contains (juce::Rectangle<int> (358, 384, 464, 14 + 24)));
    EXPECT_TRUE (overlay.getCardBounds().contains (area));
    // The bar and the row under it take 14 + 24 = 38 pixels, so the height stays under 42 only if
    // the title and subtitle are left out.
    EXPECT_LT (area.getHeight(), 42);
    EXPECT_FALSE (area.intersects (overlay.cancelButton.getBounds()));

    // A NaN changes nothing and repaints nothing.
    repainted.clear();
    overlay.setProgress (std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE (repainted.isEmpty());
    // repainted is declared after overlay, so it is destroyed first; removing the recorder here
    // deletes it while the list it refers to still exists.
    overlay.setCachedComponentImage (nullptr);
}

// Whether two images have the same pixels, up to rounding.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // Images of different sizes never match; otherwise each pixel may differ by a colourDistance
    // of up to 2.
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (evenset::testing::colourDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > 2)
                return false;

    return true;
}

TEST (BusyOverlay, TheKeptCardFollowsSizeSkinAndTexts)
{
    // Progress too small for a time-left estimate, which would appear after a second.
    evenset::setSkin (0);
    BusyOverlay overlay;
    overlay.setSize (1148, 464);
    overlay.show ("Measuring", "set.wav");
    overlay.setProgress (0.02);
    const auto first = evenset::testing::renderComponent (overlay, palette::background);

    // A card drawn fresh for the same state looks the same as the kept one, each time.
    const auto fresh = [] (int skin, int w, int h, const char* title)
    {
        evenset::setSkin (skin);
        BusyOverlay other;
        other.setSize (w, h);
        other.show (title, "set.wav");
        other.setProgress (0.02);
        return evenset::testing::renderComponent (other, palette::background);
    };

    // Painting twice without a change gives the same card both times.
    EXPECT_TRUE (samePixels (evenset::testing::renderComponent (overlay, palette::background), first));

    const auto dark = fresh (2, 1148, 464, "Measuring");
    // Skin 2 must look different from skin 0, or the match that follows would prove nothing. fresh
    // also leaves skin 2 set for the kept overlay.
    EXPECT_FALSE (samePixels (dark, first));
    EXPECT_TRUE (samePixels (evenset::testing::renderComponent (overlay, palette::background), dark));

    const auto smaller = fresh (2, 700, 400, "Measuring");
    // After a resize, the kept card must be redrawn at the new size and position.
    overlay.setSize (700, 400);
    EXPECT_TRUE (samePixels (evenset::testing::renderComponent (overlay, palette::background), smaller));

    const auto exporting = fresh (2, 700, 400, "Exporting");
    overlay.show ("Exporting", "set.wav");
    overlay.setProgress (0.02);
    EXPECT_TRUE (samePixels (evenset::testing::renderComponent (overlay, palette::background), exporting));

}

// The overlay's dimmer, card shadow and card painted straight, at a pixel density,
// and the overlay itself painted the same way.
std::pair<juce::Image, juce::Image> straightAndKept (BusyOverlay& overlay, float scale)
{
    // Both images are made at the device size and share the same scale transform, so pixels at the
    // same coordinates correspond.
    const auto w = juce::roundToInt ((float) overlay.getWidth() * scale);
    const auto h = juce::roundToInt ((float) overlay.getHeight() * scale);
    juce::Image straight (juce::Image::ARGB, w, h, true), kept (juce::Image::ARGB, w, h, true);

    {
        juce::Graphics g (straight);
        g.fillAll (palette::background);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setColour (palette::background.withAlpha ((juce::uint8) 0xb8));
        g.fillRoundedRectangle (overlay.getLocalBounds().toFloat(), 10.0f);
        const auto card = overlay.getCardBounds().toFloat();
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
        // The shadow is the card moved 2 left and 4 down, 4 wider, 192 high and with rounder
        // corners, drawn under the raised card.
        g.fillRoundedRectangle (card.getX() - 2.0f, card.getY() + 4.0f, card.getWidth() + 4.0f, 192.0f, 14.0f);
        evenset::drawRaisedCard (g, card, 12.0f);
    }
    {
        juce::Graphics g (kept);
        g.fillAll (palette::background);
        g.addTransform (juce::AffineTransform::scale (scale));
        // Paints the overlay with its children, as it would be shown, so its kept card is part of
        // the result.
        overlay.paintEntireComponent (g, false);
    }

    return { straight, kept };
}

TEST (BusyOverlay, TheKeptCardHasThePixelsOfTheCardPaintedStraightAtEveryDensity)
{
    for (int skin : { 0, 1, 2 })
    {
        evenset::setSkin (skin);
        BusyOverlay overlay;
        overlay.setSize (700, 400);
        overlay.show ("Measuring", "set.wav");
        const auto card = overlay.getCardBounds();

        for (float scale : { 1.0f, 2.0f, 1.5f })
        {
            const auto [straight, kept] = straightAndKept (overlay, scale);

            // Away from the texts, the bar and CANCEL: the outline at the top, left and
            // bottom, the highlight under the top edge, the grain inside, and the shadows
            // beside and below.
            const juce::Point<int> probes[] = {
                { card.getCentreX(), card.getY() },          { card.getX(), card.getCentreY() },
                { card.getCentreX(), card.getBottom() - 1 }, { card.getCentreX(), card.getY() + 1 },
                { card.getX() + 10, card.getY() + 80 },      { card.getX() + 12, card.getY() + 150 },
                { card.getX() - 6, card.getCentreY() },      { card.getCentreX(), card.getBottom() + 4 },
            };

            for (const auto probe : probes)
            {
                // Every device pixel of the probed logical pixel.
                const auto first = (probe.toFloat() * scale).toInt();
                const auto last = ((probe.toFloat() + juce::Point<float> (1.0f, 1.0f)) * scale).toInt();

                // The max keeps at least one device pixel per probe, for the case where truncation
                // makes first and last equal.
                for (int y = first.y; y < std::max (last.y, first.y + 1); ++y)
                    for (int x = first.x; x < std::max (last.x, first.x + 1); ++x)
                        EXPECT_LE (evenset::testing::colourDistance (kept.getPixelAt (x, y), straight.getPixelAt (x, y)), 2)
                            << "skin " << skin << " scale " << scale << " at " << x << "," << y;
            }
        }
    }
}
} // namespace
