#pragma once

#include <juce_graphics/juce_graphics.h>

namespace evenset
{
// An inset panel with a caption in the given colour at its top left.
void drawCaptionedPanel (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& caption,
                         juce::Colour captionColour);

// A raised card (evenset::drawRaisedCard) kept as an image of itself and its drop shadow,
// drawn again only when its bounds, its corner, the skin or the display's pixel scale
// change: the shadow's blur is too slow to redo on every repaint of a large view.
class CachedRaisedCard
{
public:
    void draw (juce::Graphics& g, juce::Rectangle<int> bounds, float cornerSize);

private:
    juce::Image image;
    juce::Rectangle<int> drawnBounds;
    float drawnCorner = -1.0f;
    float drawnScale = 0.0f;
    int drawnSkin = -1;
};

// The thumb of a time view's scrollbar: x and width within the bar for a view of the
// given length starting at start, out of total seconds. The thumb is at least 28 px wide
// (never wider than the bar).
juce::Range<float> scrollbarThumb (juce::Rectangle<int> bar, double start, double length, double total);

// A time view's scrollbar: a rounded track with the accent thumb, brighter while it is
// dragged. Draws nothing while the whole recording is in view.
void drawViewScrollbar (juce::Graphics& g, juce::Rectangle<int> bar, double start, double length, double total,
                        bool dragging);

// The view start, in seconds, that puts the thumb's left edge at thumbX.
double thumbPositionToViewStart (juce::Rectangle<int> bar, float thumbX, double length, double total);
} // namespace evenset
