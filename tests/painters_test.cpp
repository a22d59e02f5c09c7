#include "app/look/AppFont.h"
#include "app/look/Painters.h"
#include "app/look/Skin.h"
#include "app/look/ViewPainters.h"
#include "support/ComponentRendering.h"

#include <gtest/gtest.h>

namespace
{
namespace palette = evenset::palette;
using evenset::testing::colourDistance;

// A 240 x 160 image of the ground colour with the painter's shape on (20.5, 20.5,
// 200, 100): the half-pixel edges put its one-pixel outline exactly on the pixel
// columns and rows 20 and 220, 20 and 120.
const juce::Rectangle<float> shape (20.5f, 20.5f, 200.0f, 100.0f);

template <typename Painter>
juce::Image paintOn (juce::Colour ground, Painter&& paint)
{
    juce::Image image (juce::Image::ARGB, 240, 160, true);
    juce::Graphics g (image);
    g.fillAll (ground);
    paint (g);
    return image;
}

// The mean of each channel over a horizontal run of pixels.
juce::Colour rowMean (const juce::Image& image, int y, int x0, int x1)
{
    double r = 0, g = 0, b = 0;

    for (int x = x0; x < x1; ++x)
    {
        const auto c = image.getPixelAt (x, y);
        r += c.getRed();
        g += c.getGreen();
        b += c.getBlue();
    }

    const auto n = (double) (x1 - x0);
    return juce::Colour ((juce::uint8) juce::roundToInt (r / n), (juce::uint8) juce::roundToInt (g / n),
                         (juce::uint8) juce::roundToInt (b / n));
}

double brightness (juce::Colour c)
{
    return (c.getRed() + c.getGreen() + c.getBlue()) / 3.0;
}

TEST (Painters, InsetPanelIsAPanelWithAnInnerShadowAtTheTopAndASoftOutline)
{
    for (int skin : { 0, 1, 2 })
    {
        evenset::setSkin (skin);
        const auto ground = palette::panel;
        const auto image = paintOn (ground, [] (juce::Graphics& g) { evenset::drawInsetPanel (g, shape, 10.0f); });

        // Below the shadow the panel colour itself, whatever the ground.
        const auto onBackground = paintOn (palette::background,
                                           [] (juce::Graphics& g) { evenset::drawInsetPanel (g, shape, 10.0f); });
        EXPECT_LE (colourDistance (onBackground.getPixelAt (120, 80), palette::panel), 1) << skin;
        EXPECT_LE (colourDistance (onBackground.getPixelAt (10, 80), palette::background), 0) << skin;

        // The inner shadow: black fading over the top 10 px, from insetShadowAlpha.
        for (int row : { 22, 25, 28 })
        {
            const auto fraction = 1.0f - ((float) row + 0.5f - 20.5f) / 10.0f;
            const auto expected = palette::panel.overlaidWith (
                juce::Colours::black.withAlpha (palette::insetShadowAlpha * fraction));
            EXPECT_LE (colourDistance (image.getPixelAt (120, row), expected), 2) << skin << " row " << row;
        }

        EXPECT_LT (brightness (image.getPixelAt (120, 22)), brightness (palette::panel) - 2.0) << skin;
        EXPECT_LE (colourDistance (image.getPixelAt (120, 31), palette::panel), 1) << skin;

        // The outline: the border at 0xcc along every edge.
        const auto outline = ground.overlaidWith (palette::border.withAlpha ((juce::uint8) 0xcc));
        for (auto [x, y] : { std::pair { 20, 70 }, { 220, 70 }, { 120, 120 } })
            EXPECT_LE (colourDistance (image.getPixelAt (x, y), outline), 3) << skin << " at " << x << "," << y;
    }
}

TEST (Painters, RaisedCardIsAGrainyGradientWithShadowOutlineAndTopHighlight)
{
    for (int skin : { 0, 1, 2 })
    {
        evenset::setSkin (skin);
        const auto ground = palette::background;
        const auto image = paintOn (ground, [] (juce::Graphics& g) { evenset::drawRaisedCard (g, shape, 12.0f); });

        // The drop shadow darkens the ground below the card more than above it.
        const auto below = image.getPixelAt (120, 125);
        const auto above = image.getPixelAt (120, 14);
        EXPECT_LT (brightness (below), brightness (ground) - 2.0) << skin;
        EXPECT_LT (brightness (below), brightness (above)) << skin;

        // The body runs from cardTop to card; averaged along a row the grain cancels.
        EXPECT_LE (colourDistance (rowMean (image, 24, 60, 180), palette::cardTop.interpolatedWith (palette::card, 0.04f)), 3)
            << skin;
        EXPECT_LE (colourDistance (rowMean (image, 116, 60, 180), palette::cardTop.interpolatedWith (palette::card, 0.96f)), 3)
            << skin;

        // The grain roughens it: within a row, where the gradient alone is flat, the
        // pixels differ from their neighbours.
        int differing = 0;
        for (int x = 60; x < 180; ++x)
            differing += colourDistance (image.getPixelAt (x, 70), image.getPixelAt (x + 1, 70)) > 0 ? 1 : 0;
        EXPECT_GT (differing, 60) << skin;

        // The outline in the border colour along every edge.
        for (auto [x, y] : { std::pair { 20, 70 }, { 220, 70 }, { 120, 120 } })
            EXPECT_LE (colourDistance (image.getPixelAt (x, y), palette::border), 3) << skin << " at " << x << "," << y;

        // The highlight: one row just under the top edge, between the corners, lighter
        // than the row under it by the highlight's alpha. On the light skin's white top
        // it shows as the grain wiped out along that row.
        const auto highlighted = rowMean (image, 21, 40, 200);
        const auto under = rowMean (image, 22, 40, 200);
        const auto expectedGain = palette::highlight.getFloatAlpha() * (255.0 - brightness (under));
        EXPECT_NEAR (brightness (highlighted) - brightness (under), expectedGain, 1.5 + expectedGain * 0.15) << skin;

        if (expectedGain > 5.0)
        {
            EXPECT_GT (brightness (highlighted) - brightness (under), 5.0) << skin;
        }
        else
        {
            const auto roughness = [&] (int y)
            {
                int n = 0;
                for (int x = 40; x < 200; ++x)
                    n += colourDistance (image.getPixelAt (x, y), image.getPixelAt (x + 1, y)) > 1 ? 1 : 0;
                return n;
            };
            EXPECT_GT (roughness (22), 40) << skin;
            EXPECT_LT (roughness (21), roughness (22) / 4) << skin;
        }
    }
}

TEST (Painters, ACardNoWiderThanTwoCornersHasNoHighlight)
{
    evenset::setSkin (2);
    const auto narrow = juce::Rectangle<float> (100.5f, 20.5f, 24.0f, 100.0f);
    const auto paintCard = [] (juce::Rectangle<float> bounds)
    {
        return paintOn (palette::background, [&] (juce::Graphics& g) { evenset::drawRaisedCard (g, bounds, 12.0f); });
    };

    // Two pixels wider, the card gets a 2 px highlight at its top middle; the same pixel
    // of the narrow card (same gradient, same grain) has none.
    const auto wider = paintCard (narrow.withWidth (26.0f));
    const auto image = paintCard (narrow);
    EXPECT_GT (brightness (wider.getPixelAt (113, 21)), brightness (image.getPixelAt (113, 21)) + 5.0);
}
TEST (Painters, CaptionsAndBackedTextsStayClearOfWhatIsDrawnUnderThem)
{
    // Whatever the panel shows is drawn across its whole area in a colour no skin uses.
    const auto loud = juce::Colours::magenta;
    const juce::Rectangle<int> panel (20, 20, 200, 100);
    const auto caption = juce::String ("FADER RIDE");
    const auto captionFont = evenset::makeAppFont (11.0f);

    for (int skin : { 0, 1, 2 })
    {
        evenset::setSkin (skin);
        const auto image = paintOn (palette::background, [&] (juce::Graphics& g)
        {
            evenset::drawCaptionedPanel (g, panel, caption, palette::textDim, [&]
            {
                g.setColour (loud);
                g.fillRect (panel.reduced (1));
            });
            // A hint at the right end of a row, as the ride view draws it.
            evenset::drawBackedText (g, "ZOOM", { 30, 80, 180, 14 }, juce::Justification::topRight,
                                     evenset::makeAppFont (10.0f), palette::textDim);
        });

        // The caption and the hint are on their backings, in their colour; beside them
        // the content shows.
        // The text's own boxes: a line of the font's height, from the top of the row.
        const juce::Rectangle<int> captionBox (30, 26, (int) captionFont.getStringWidthFloat (caption), 11);
        const auto hintWidth = (int) evenset::makeAppFont (10.0f).getStringWidthFloat ("ZOOM");
        const juce::Rectangle<int> hintBox (210 - hintWidth, 80, hintWidth, 10);
        for (const auto& box : { captionBox, hintBox })
        {
            EXPECT_EQ (evenset::testing::countPixelsNear (image, box, loud, 100), 0) << skin << box.toString();
            EXPECT_GT (evenset::testing::countPixelsNear (image, box, palette::textDim, 40), 10) << skin << box.toString();
        }
        EXPECT_EQ (image.getPixelAt (captionBox.getRight() + 10, 33), loud) << skin;
        EXPECT_EQ (image.getPixelAt (hintBox.getX() - 10, 87), loud) << skin;
        EXPECT_EQ (image.getPixelAt (100, 60), loud) << skin;
    }
}
} // namespace
