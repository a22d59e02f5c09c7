#include "app/look/Skin.h"
#include "app/views/BusyOverlay.h"
#include "engine/TextLookup.h"
#include "support/ComponentRendering.h"

#include <gtest/gtest.h>

namespace
{
namespace palette = evenset::palette;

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

    EXPECT_EQ (overlay.getNumChildComponents(), 1);
    EXPECT_TRUE (overlay.cancelButton.isVisible());
    EXPECT_FALSE (overlay.cancelButton.getWantsKeyboardFocus());
    EXPECT_EQ (overlay.cancelButton.getButtonText(), "CANCEL");
}

TEST (BusyOverlay, ProgressIsClampedAndRestartedByShow)
{
    BusyOverlay overlay;
    overlay.setSize (1180, 780);

    for (auto [in, stored] : { std::pair { 1.7, 1.0 }, { -0.2, 0.0 }, { 0.25, 0.25 }, { 1.0, 1.0 } })
    {
        overlay.setProgress (in);
        EXPECT_DOUBLE_EQ (overlay.getProgress(), stored) << in;
    }

    overlay.show ("Measuring", "set.wav");
    EXPECT_DOUBLE_EQ (overlay.getProgress(), 0.0);
}

TEST (BusyOverlay, PercentageRoundsHalvesToEven)
{
    const std::pair<double, const char*> cases[] = {
        { 0.0, "0 %" }, { 0.5, "50 %" }, { 0.125, "12 %" }, { 0.375, "38 %" }, { 0.994, "99 %" }, { 1.0, "100 %" },
        { 0.0049, "0 %" },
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
    EXPECT_EQ (BusyOverlay::timeLeftText (0.5, 20.0), evenset::tr ("%1 s left").replace ("%1", "20"));
    EXPECT_EQ (BusyOverlay::timeLeftText (0.1, 10.0), evenset::tr ("%1 min left").replace ("%1", "2"));
    EXPECT_EQ (BusyOverlay::timeLeftText (1.0, 0.0), evenset::tr ("Finishing..."));
    evenset::setLanguage (0);
}

TEST (BusyOverlay, BarFillFollowsTheProgressWithAStubAtZero)
{
    evenset::setSkin (2);
    BusyOverlay overlay;
    overlay.setSize (1180, 780);
    overlay.show ("Measuring", "set.wav");

    // The bar is (358, 384, 464, 14); its middle row, away from the gloss.
    const int row = 384 + 10;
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

        if (c.progress < 1.0)
        {
            EXPECT_FALSE (isFill (image.getPixelAt (c.lastFilled + 3, row))) << c.progress;
        }
    }
}
} // namespace
