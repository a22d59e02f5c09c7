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
    const auto cardW = std::min (getWidth() - 40, 520);
    return { (getWidth() - cardW) / 2, (getHeight() - cardHeight) / 2, cardW, cardHeight };
}

void BusyOverlay::show (const juce::String& newTitle, const juce::String& newSubtitle)
{
    title = newTitle;
    subtitle = newSubtitle;
    showEta = true;
    progress = 0.0;
    startMs = juce::Time::getMillisecondCounterHiRes();
    repaint();
}

void BusyOverlay::setProgress (double p)
{
    progress = juce::jlimit (0.0, 1.0, p);
    repaint (getCardBounds());
}

void BusyOverlay::resized()
{
    const auto card = getCardBounds();
    const auto textX = card.getX() + 28;
    const auto textW = std::max (card.getWidth() - 56, 0);
    cancelButton.setBounds (textX + (textW - 130) / 2, card.getY() + 136, 130, 30);
}

juce::String BusyOverlay::percentText (double p)
{
    return juce::String ((int) std::nearbyint (p * 100.0)) + " %";
}

juce::String BusyOverlay::timeLeftText (double p, double elapsedSeconds)
{
    if (p >= 0.999)
        return evenset::tr ("Finishing...");

    if (! (p > 0.03 && elapsedSeconds > 1.0))
        return {};

    const auto remaining = (1.0 - p) * elapsedSeconds / p;

    if (remaining < 60.0)
        return evenset::tr ("%1 s left", juce::String (std::max ((int) std::ceil (remaining), 1)));

    return evenset::tr ("%1 min left", juce::String ((int) std::ceil (remaining / 60.0)));
}

void BusyOverlay::paint (juce::Graphics& g)
{
    namespace palette = evenset::palette;

    const auto card = getCardBounds();
    const auto cardX = (float) card.getX();
    const auto cardY = (float) card.getY();
    const auto cardW = (float) card.getWidth();
    const auto textX = card.getX() + 28;
    const auto textW = std::max (card.getWidth() - 56, 0);

    g.setColour (palette::background.withAlpha ((juce::uint8) 0xb8));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);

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

    const auto barX = (float) textX;
    const auto barY = cardY + 88.0f;
    const auto bar = (float) barHeight;

    g.setColour (palette::well);
    g.fillRoundedRectangle (barX, barY, (float) textW, bar, 7.0f);

    const auto fillW = std::max ((float) progress * (float) textW, bar);
    g.setGradientFill (juce::ColourGradient::vertical (palette::accent.brighter (0.25f), barY,
                                                       palette::accent.darker (0.15f), barY + bar));
    g.fillRoundedRectangle (barX, barY, fillW, bar, 7.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x2e));
    g.fillRoundedRectangle (barX + 3.0f, barY + 1.5f, std::max (fillW - 6.0f, 0.0f), 3.3f, 3.0f);

    const juce::Rectangle<int> row (textX, card.getY() + 102, textW, 24);
    g.setFont (evenset::makeAppFont (13.0f));
    g.setColour (palette::text);
    g.drawText (percentText (progress), row,
                juce::Justification::centredLeft, true);

    if (showEta)
    {
        const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
        g.setColour (palette::textDim);
        g.drawText (timeLeftText (progress, elapsed), row, juce::Justification::centredRight, true);
    }
}
