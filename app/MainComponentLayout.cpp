// MainComponent: the areas of the window, computed from its size each time, and where
// every child goes. paint uses the same areas, so children and painted surfaces line up.
#include "app/MainComponent.h"

namespace
{
// Each size is written once here; the areas, resized and paint read them.
constexpr int margin = 16;          // around the content
constexpr int headerHeight = 72;    // logo, title, OPEN SET and SETTINGS
constexpr int bottomHeight = 150;   // the knob card and the RESULT panel
constexpr int bottomGap = 10;       // above the bottom area
constexpr int resultWidth = 360;    // the RESULT panel
constexpr int cardGap = 12;         // between the knob card and RESULT, below the main area
constexpr int transportHeight = 56; // the transport card
constexpr int meterWidth = 168;
constexpr int meterGap = 12;        // between the views and the meter
constexpr int viewStripHeight = 30; // the view buttons and the update notice
constexpr int viewStripGap = 8;     // below the view strip

// The header row: SETTINGS at the right, a gap, then OPEN SET.
constexpr int headerRowInsetY = 20;
constexpr int settingsWidth = 96;
constexpr int headerButtonGap = 8;
constexpr int openWidth = 100;

// The view strip's buttons in a row of their own, then a gap and the update notice.
constexpr int viewButtonsWidth = 440;
constexpr int viewButtonsHeight = 26;
constexpr int rideButtonWidth = 110;
constexpr int compareButtonWidth = 150;
constexpr int cutButtonWidth = 170;
constexpr int updateNoticeGap = 10;

// The transport row, the transport card less its insets. From the left: the play
// button, the time readout (play position, then the total) and the A/B pair; from the
// right: EXPORT, the format button and SHOW IN FOLDER. The saved line fills what is
// between the A/B pair and SHOW IN FOLDER, less a gap on either side.
constexpr int transportInsetX = 14;
constexpr int transportInsetY = 6;
constexpr int playSize = 44;
constexpr int readoutWidth = 200;
constexpr int positionGap = 14; // between the play button and the play position
constexpr int positionWidth = 92;
constexpr int totalWidth = 98;
constexpr int abWidth = 232;
constexpr int abHeight = 32;
constexpr int exportWidth = 150;
constexpr int exportHeight = 38;
constexpr int exportGap = 8;
constexpr int formatWidth = 128;
constexpr int formatHeight = 30;
constexpr int formatGap = 10;
constexpr int revealWidth = 150;
constexpr int revealHeight = 30;
constexpr int savedLineGapLeft = 34;
constexpr int savedLineGapRight = 12;

// The knob row, the knob card less its insets: five knobs and two fixed columns.
constexpr int knobRowInsetX = 14;
constexpr int knobRowInsetY = 12;
constexpr int rideColumnWidth = 104;
constexpr int fadesColumnWidth = 96;
constexpr int fixedColumnsWidth = rideColumnWidth + fadesColumnWidth;
constexpr int knobColumns = 5;
constexpr int columnGaps = knobColumns + 1; // after every column but the last, and at the end
constexpr int widestKnob = 94;
constexpr int fittingGap = 6;  // the gap the knob width is worked out with
constexpr int narrowestGap = 4;

// The component less its margin on every side.
juce::Rectangle<int> contentOf (juce::Rectangle<int> bounds)
{
    return bounds.reduced (margin);
}

// The content above the bottom area and its gap.
juce::Rectangle<int> upperContentOf (juce::Rectangle<int> bounds)
{
    auto content = contentOf (bounds);
    content.removeFromBottom (bottomHeight + bottomGap);
    return content;
}

juce::Rectangle<int> upperContentOf (const juce::Component& c)
{
    return upperContentOf (c.getLocalBounds());
}

juce::Rectangle<int> transportRowOf (juce::Rectangle<int> bounds)
{
    return MainComponent::transportAreaOf (bounds).reduced (transportInsetX, transportInsetY);
}
} // namespace

juce::Rectangle<int> MainComponent::getHeaderArea() const
{
    return getLocalBounds().removeFromTop (headerHeight).reduced (margin, 0);
}

juce::Rectangle<int> MainComponent::bottomAreaOf (juce::Rectangle<int> bounds)
{
    return contentOf (bounds).removeFromBottom (bottomHeight);
}

juce::Rectangle<int> MainComponent::resultAreaOf (juce::Rectangle<int> bounds)
{
    return bottomAreaOf (bounds).removeFromRight (resultWidth);
}

juce::Rectangle<int> MainComponent::knobCardAreaOf (juce::Rectangle<int> bounds)
{
    auto area = bottomAreaOf (bounds);
    area.removeFromRight (resultWidth + cardGap);
    return area;
}

juce::Rectangle<int> MainComponent::transportAreaOf (juce::Rectangle<int> bounds)
{
    return upperContentOf (bounds).removeFromBottom (transportHeight);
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
    const auto row = transportRowOf (getLocalBounds());
    return { row.getX() + playSize + positionGap, row.getY(), positionWidth, row.getHeight() };
}

juce::Rectangle<int> MainComponent::getTotalTimeArea() const
{
    const auto position = getPlayPositionArea();
    return position.withX (position.getRight()).withWidth (totalWidth);
}

juce::Rectangle<int> MainComponent::getSavedLineArea() const
{
    const auto row = transportRowOf (getLocalBounds());
    const int left = row.getX() + playSize + readoutWidth + abWidth + savedLineGapLeft;
    const int right = row.getRight() - (exportWidth + exportGap + formatWidth + formatGap + revealWidth) - savedLineGapRight;
    return { left, row.getY(), std::max (0, right - left), row.getHeight() };
}

juce::Rectangle<int> MainComponent::getMainArea() const
{
    auto area = upperContentOf (*this);
    area.removeFromBottom (transportHeight + cardGap);
    area.removeFromTop (headerHeight - margin);
    return area;
}

juce::Rectangle<int> MainComponent::getMeterArea() const
{
    return getMainArea().removeFromRight (meterWidth);
}

juce::Rectangle<int> MainComponent::getViewStripArea() const
{
    auto area = getMainArea();
    area.removeFromRight (meterWidth + meterGap);
    return area.removeFromTop (viewStripHeight);
}

juce::Rectangle<int> MainComponent::getViewArea() const
{
    auto area = getMainArea();
    area.removeFromRight (meterWidth + meterGap);
    area.removeFromTop (viewStripHeight + viewStripGap);
    return area;
}

void MainComponent::resized()
{
    auto headerRow = getLocalBounds().removeFromTop (headerHeight).reduced (margin, headerRowInsetY);
    settingsButton.setBounds (headerRow.removeFromRight (settingsWidth));
    headerRow.removeFromRight (headerButtonGap);
    openButton.setBounds (headerRow.removeFromRight (openWidth));

    rideView.setBounds (getViewArea());
    cutView.setBounds (getViewArea());
    outputMeter.setBounds (getMeterArea());

    auto strip = getViewStripArea();
    auto viewButtons = strip.removeFromLeft (viewButtonsWidth).withSizeKeepingCentre (viewButtonsWidth, viewButtonsHeight);
    rideButton.setBounds (viewButtons.removeFromLeft (rideButtonWidth));
    compareButton.setBounds (viewButtons.removeFromLeft (compareButtonWidth));
    cutButton.setBounds (viewButtons.removeFromLeft (cutButtonWidth));
    strip.removeFromLeft (updateNoticeGap);
    updateNotice.setBounds (strip.withSizeKeepingCentre (strip.getWidth(), viewStripHeight));

    auto transportRow = transportRowOf (getLocalBounds());
    playButton.setBounds (transportRow.removeFromLeft (playSize).withSizeKeepingCentre (playSize, playSize));
    transportRow.removeFromLeft (readoutWidth);
    auto abRow = transportRow.removeFromLeft (abWidth).withSizeKeepingCentre (abWidth, abHeight);
    originalButton.setBounds (abRow.removeFromLeft (abWidth / 2));
    leveledButton.setBounds (abRow.removeFromRight (abWidth / 2));
    exportButton.setBounds (transportRow.removeFromRight (exportWidth).withSizeKeepingCentre (exportWidth, exportHeight));
    transportRow.removeFromRight (exportGap);
    formatButton.setBounds (transportRow.removeFromRight (formatWidth).withSizeKeepingCentre (formatWidth, formatHeight));
    transportRow.removeFromRight (formatGap);
    revealButton.setBounds (transportRow.removeFromRight (revealWidth).withSizeKeepingCentre (revealWidth, revealHeight));

    auto knobRow = knobCardAreaOf (getLocalBounds()).reduced (knobRowInsetX, knobRowInsetY);

    const int w = knobRow.getWidth();
    const int k = std::min (widestKnob, (w - fixedColumnsWidth - columnGaps * fittingGap) / knobColumns);
    const int g = std::max (narrowestGap, (w - knobColumns * k - fixedColumnsWidth) / columnGaps);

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

    auto rideColumn = nextColumn (rideColumnWidth);
    rideColumn.removeFromTop (20);
    for (auto& button : rideStyleButtons)
    {
        button.setBounds (rideColumn.removeFromTop (28).reduced (0, 2));
        rideColumn.removeFromTop (3);
    }

    limitKnob.setBounds (nextColumn (k));
    ceilingKnob.setBounds (nextColumn (k));

    auto fadesColumn = nextColumn (fadesColumnWidth);
    fadesColumn.removeFromTop (22);
    fadeInKnob.setBounds (fadesColumn.removeFromTop (44));
    fadesColumn.removeFromTop (8);
    fadeOutKnob.setBounds (fadesColumn.removeFromTop (44));

    busyOverlay.setBounds (getMainArea());
}
