// MainComponent: the areas of the window, computed from its size each time, and where
// every child goes. paint uses the same areas, so children and painted surfaces line up.
#include "app/MainComponent.h"

namespace
{
// The component less 16 px on every side.
juce::Rectangle<int> contentOf (juce::Rectangle<int> bounds)
{
    return bounds.reduced (16);
}

// The content above the bottom area and its 10 px gap.
juce::Rectangle<int> upperContentOf (juce::Rectangle<int> bounds)
{
    auto content = contentOf (bounds);
    content.removeFromBottom (160);
    return content;
}

juce::Rectangle<int> upperContentOf (const juce::Component& c)
{
    return upperContentOf (c.getLocalBounds());
}
} // namespace

juce::Rectangle<int> MainComponent::getHeaderArea() const
{
    return getLocalBounds().removeFromTop (72).reduced (16, 0);
}

juce::Rectangle<int> MainComponent::bottomAreaOf (juce::Rectangle<int> bounds)
{
    return contentOf (bounds).removeFromBottom (150);
}

juce::Rectangle<int> MainComponent::resultAreaOf (juce::Rectangle<int> bounds)
{
    return bottomAreaOf (bounds).removeFromRight (360);
}

juce::Rectangle<int> MainComponent::transportAreaOf (juce::Rectangle<int> bounds)
{
    return upperContentOf (bounds).removeFromBottom (56);
}

juce::Rectangle<int> MainComponent::getBottomArea() const
{
    return bottomAreaOf (getLocalBounds());
}

juce::Rectangle<int> MainComponent::getResultArea() const
{
    return resultAreaOf (getLocalBounds());
}

juce::Rectangle<int> MainComponent::getTransportArea() const
{
    return transportAreaOf (getLocalBounds());
}

juce::Rectangle<int> MainComponent::getPlayPositionArea() const
{
    // In the transport row, after the play button's 44 px and before the total.
    const auto row = getTransportArea().reduced (14, 6);
    return { row.getX() + 58, row.getY(), 92, row.getHeight() };
}

juce::Rectangle<int> MainComponent::getSavedLineArea() const
{
    return { 540, getHeight() - 226, std::max (0, getWidth() - 1028), 44 };
}

juce::Rectangle<int> MainComponent::getMainArea() const
{
    auto area = upperContentOf (*this);
    area.removeFromBottom (56 + 12);
    area.removeFromTop (56);
    return area;
}

juce::Rectangle<int> MainComponent::getMeterArea() const
{
    return getMainArea().removeFromRight (168);
}

juce::Rectangle<int> MainComponent::getViewStripArea() const
{
    auto area = getMainArea();
    area.removeFromRight (180);
    return area.removeFromTop (30);
}

juce::Rectangle<int> MainComponent::getViewArea() const
{
    auto area = getMainArea();
    area.removeFromRight (180);
    area.removeFromTop (38);
    return area;
}

void MainComponent::resized()
{
    auto headerRow = getLocalBounds().removeFromTop (72).reduced (16, 20);
    settingsButton.setBounds (headerRow.removeFromRight (96));
    headerRow.removeFromRight (8);
    openButton.setBounds (headerRow.removeFromRight (100));

    rideView.setBounds (getViewArea());
    cutView.setBounds (getViewArea());
    outputMeter.setBounds (getMeterArea());

    auto strip = getViewStripArea();
    auto viewButtons = strip.removeFromLeft (440).withSizeKeepingCentre (440, 26);
    rideButton.setBounds (viewButtons.removeFromLeft (110));
    compareButton.setBounds (viewButtons.removeFromLeft (150));
    cutButton.setBounds (viewButtons.removeFromLeft (170));
    strip.removeFromLeft (10);
    updateNotice.setBounds (strip.withSizeKeepingCentre (strip.getWidth(), 30));

    auto transportRow = getTransportArea().reduced (14, 6);
    playButton.setBounds (transportRow.removeFromLeft (44).withSizeKeepingCentre (44, 44));
    transportRow.removeFromLeft (200);
    auto abRow = transportRow.removeFromLeft (232).withSizeKeepingCentre (232, 32);
    originalButton.setBounds (abRow.removeFromLeft (116));
    leveledButton.setBounds (abRow.removeFromRight (116));
    exportButton.setBounds (transportRow.removeFromRight (150).withSizeKeepingCentre (150, 38));
    transportRow.removeFromRight (8);
    formatButton.setBounds (transportRow.removeFromRight (128).withSizeKeepingCentre (128, 30));
    transportRow.removeFromRight (10);
    revealButton.setBounds (transportRow.removeFromRight (150).withSizeKeepingCentre (150, 30));

    auto knobArea = getBottomArea();
    knobArea.removeFromRight (360 + 12);
    auto knobRow = knobArea.reduced (14, 12);

    const int w = knobRow.getWidth();
    const int k = std::min (94, (w - 236) / 5);
    const int g = std::max (4, (w - 5 * (k + 40)) / 6);

    // Each column in turn, with the gap after it.
    const auto nextColumn = [&knobRow, g] (int width)
    {
        const auto column = knobRow.removeFromLeft (width);
        knobRow.removeFromLeft (g);
        return column;
    };

    auto targetColumn = nextColumn (k);
    autoButton.setBounds (targetColumn.removeFromBottom (22).withSizeKeepingCentre (58, 22));
    targetKnob.setBounds (targetColumn);
    amountKnob.setBounds (nextColumn (k));
    rangeKnob.setBounds (nextColumn (k));

    auto rideColumn = nextColumn (104);
    rideColumn.removeFromTop (20);
    for (auto& button : rideStyleButtons)
    {
        button.setBounds (rideColumn.removeFromTop (28).reduced (0, 2));
        rideColumn.removeFromTop (3);
    }

    limitKnob.setBounds (nextColumn (k));
    ceilingKnob.setBounds (nextColumn (k));

    auto fadesColumn = nextColumn (96);
    fadesColumn.removeFromTop (22);
    fadeInKnob.setBounds (fadesColumn.removeFromTop (44));
    fadesColumn.removeFromTop (8);
    fadeOutKnob.setBounds (fadesColumn.removeFromTop (44));

    busyOverlay.setBounds (getMainArea());
}
