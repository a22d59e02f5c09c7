/*
 * Draws the busy card in two layers. Parts that stay for a whole job (shadow, card, title,
 * subtitle, bar track) are rendered once into a cached image by getStillLayer. Each paint then
 * draws only the dimming, that image, the filled bar and the percentage and time-left row. show
 * resets the texts and the clock, and setProgress repaints only the progress area. The layout
 * offsets (28 px text inset, bar at +88, row at +102, button at +136) are repeated in
 * getProgressArea, resized, paintStillLayer and paint, so they must change together.
 */
#include "app/views/BusyOverlay.h"

#include "app/look/AppFont.h"
#include "app/look/Painters.h"
#include "app/look/Skin.h"
#include "engine/TextLookup.h"

#include <cmath>

namespace
{
constexpr int cardHeight = 188;
constexpr int barHeight = 14;
} // namespace

BusyOverlay::BusyOverlay()
{
    cancelButton.setWantsKeyboardFocus (false);
    addAndMakeVisible (cancelButton);
}

juce::Rectangle<int> BusyOverlay::getCardBounds() const
{
    // The card is at most 520 px wide, with 20 px left on each side. An 800 x 600 overlay puts it
    // at (140, 206).
    const auto cardW = std::min (getWidth() - 40, 520);
    return { (getWidth() - cardW) / 2, (getHeight() - cardHeight) / 2, cardW, cardHeight };
}

void BusyOverlay::show (const juce::String& newTitle, const juce::String& newSubtitle)
{
    title = newTitle;
    subtitle = newSubtitle;
    showEta = true;
    progress = 0.0;
    // The time-left estimate in paint measures elapsed time from here.
    startMs = millisecondCounter();
    repaint();
}

void BusyOverlay::setProgress (double p)
{
    // NaN is dropped before jlimit, so a bad tick keeps the last value.
    if (std::isnan (p))
        return;

    progress = juce::jlimit (0.0, 1.0, p);
    repaint (getProgressArea());
}

juce::Rectangle<int> BusyOverlay::getProgressArea() const
{
    // The bar at +88 and the row under it down to +126, with a pixel to spare for
    // anti-aliased edges.
    const auto card = getCardBounds();
    return juce::Rectangle<int> (card.getX() + 28, card.getY() + 88, std::max (card.getWidth() - 56, 0), 38)
        .expanded (1);
}

void BusyOverlay::resized()
{
    const auto card = getCardBounds();
    const auto textX = card.getX() + 28;
    const auto textW = std::max (card.getWidth() - 56, 0);
    // The 130 px button is centred in the text column: a column 464 px wide puts it 167 px in.
    cancelButton.setBounds (textX + (textW - 130) / 2, card.getY() + 136, 130, 30);
}

juce::String BusyOverlay::percentText (double p)
{
    // Capping at ±1e6 before the int cast keeps huge inputs in range, and non-finite ones print 0.
    // nearbyint in the default rounding mode sends 12.5 to 12.
    return juce::String ((int) std::nearbyint (std::isfinite (p) ? juce::jlimit (-1.0e6, 1.0e6, p * 100.0) : 0.0))
           + " %";
}

juce::String BusyOverlay::timeLeftText (double p, double elapsedSeconds)
{
    if (p >= 0.999)
        return evenset::tr ("Finishing...");

    // No estimate before 3 % and one second. The test is negated so that NaN also yields an empty
    // text.
    if (! (p > 0.03 && elapsedSeconds > 1.0))
        return {};

    // Assumes a steady rate: 0.25 done after 30 s leaves 0.75 * 30 / 0.25 = 90 s, shown as "2 min
    // left" by the ceiling below.
    const auto remaining = (1.0 - p) * elapsedSeconds / p;

    // The ceiling with a floor of 1 makes 0.2 s show as "1 s left" rather than 0.
    if (remaining < 60.0)
        return evenset::tr ("%1 s left", juce::String (std::max ((int) std::ceil (remaining), 1)));

    return evenset::tr ("%1 min left", juce::String ((int) std::ceil (remaining / 60.0)));
}

void BusyOverlay::paintStillLayer (juce::Graphics& g) const
{
    namespace palette = evenset::palette;

    const auto card = getCardBounds();
    const auto cardX = (float) card.getX();
    const auto cardY = (float) card.getY();
    const auto cardW = (float) card.getWidth();
    const auto textX = card.getX() + 28;
    const auto textW = std::max (card.getWidth() - 56, 0);

    // The outer shadow is 2 px wider on each side and 4 px lower than the card, at about 35 %
    // black.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
    g.fillRoundedRectangle (cardX - 2.0f, cardY + 4.0f, std::max (cardW + 4.0f, 0.0f), (float) cardHeight + 4.0f,
                            14.0f);

    evenset::drawRaisedCard (g, card.toFloat(), 12.0f);

    g.setFont (evenset::makeAppFont (19.0f));
    g.setColour (palette::text);
    g.drawFittedText (title, textX, card.getY() + 22, textW, 26, juce::Justification::centred, 1);

    g.setFont (evenset::makeAppFont (12.5f));
    g.setColour (palette::textDim);
    g.drawFittedText (subtitle, textX, card.getY() + 48, textW, 22, juce::Justification::centred, 1, 0.8f);

    g.setColour (palette::well);
    g.fillRoundedRectangle ((float) textX, cardY + 88.0f, (float) textW, (float) barHeight, 7.0f);
}

const BusyOverlay::StillLayer& BusyOverlay::getStillLayer (float scale)
{
    // Every input that changes the still layer's pixels is part of the key; any difference
    // rebuilds it.
    if (still.width == getWidth() && still.height == getHeight() && still.scale == scale
        && still.skin == evenset::getSkin() && still.title == title && still.subtitle == subtitle)
        return still;

    // The card's two shadows reach 21 px below it and 16 px beside and above it.
    still.area = getCardBounds().expanded (24);
    still.width = getWidth();
    still.height = getHeight();
    still.scale = scale;
    still.skin = evenset::getSkin();
    still.title = title;
    still.subtitle = subtitle;
    // Cleared first, so a zero-sized area leaves an invalid image, which paint then skips.
    still.image = {};

    // A 568 x 236 area at scale 1.5 gives an 852 x 354 pixel image.
    const auto w = juce::roundToInt ((float) still.area.getWidth() * scale);
    const auto h = juce::roundToInt ((float) still.area.getHeight() * scale);

    if (w > 0 && h > 0)
    {
        still.image = juce::Image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (still.image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setOrigin (-still.area.getPosition());
        paintStillLayer (g);
    }

    return still;
}

void BusyOverlay::paint (juce::Graphics& g)
{
    namespace palette = evenset::palette;

    const auto card = getCardBounds();
    const auto cardY = (float) card.getY();
    const auto textX = card.getX() + 28;
    const auto textW = std::max (card.getWidth() - 56, 0);

    // The dimming covers the whole overlay before the card is drawn over it.
    g.setColour (palette::background.withAlpha ((juce::uint8) 0xb8));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);

    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto& layer = getStillLayer (scale);

    if (layer.image.isValid())
    {
        g.setOpacity (1.0f); // images take the opacity of the last colour set

        if (scale == 1.0f)
            g.drawImageAt (layer.image, layer.area.getX(), layer.area.getY());
        else
            g.drawImage (layer.image, layer.area.toFloat());
    }

    const auto barX = (float) textX;
    const auto barY = cardY + 88.0f;
    const auto bar = (float) barHeight;

    // The fill is never narrower than the bar's height, so at progress 0 a round 14 px dot still
    // shows.
    const auto fillW = std::max ((float) progress * (float) textW, bar);
    g.setGradientFill (juce::ColourGradient::vertical (palette::accent.brighter (0.25f), barY,
                                                       palette::accent.darker (0.15f), barY + bar));
    g.fillRoundedRectangle (barX, barY, fillW, bar, 7.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x2e));
    // A faint highlight along the fill's top, inset 3 px at each end; it vanishes when the fill is
    // 6 px or less.
    g.fillRoundedRectangle (barX + 3.0f, barY + 1.5f, std::max (fillW - 6.0f, 0.0f), 3.3f, 3.0f);

    const juce::Rectangle<int> row (textX, card.getY() + 102, textW, 24);
    g.setFont (evenset::makeAppFont (13.0f));
    g.setColour (palette::text);
    g.drawText (percentText (progress), row, juce::Justification::centredLeft, true);

    if (showEta)
    {
        // The clock is a member function object, so a test's clock drives this too.
        const auto elapsed = (millisecondCounter() - startMs) / 1000.0;
        g.setColour (palette::textDim);
        g.drawText (timeLeftText (progress, elapsed), row, juce::Justification::centredRight, true);
    }
}
