#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace evenset
{
// An inset panel with a caption in the given colour at its top left. content paints
// what the panel shows; the caption is drawn after it on a backing (fillTextBacking), so
// that no curve, line or bar of the panel crosses it.
void drawCaptionedPanel (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& caption,
                         juce::Colour captionColour, const std::function<void()>& content = {});

// A rounded backing in the inset panel's colour, nearly opaque, for a text over a
// panel's content; area is the text's own box, which the backing exceeds by 4 px at the
// sides and 1 px above and below.
void fillTextBacking (juce::Graphics& g, juce::Rectangle<float> area);

// One line of text in the font and colour on a backing that hugs it where the
// justification places it in the box (shortened with an ellipsis when it does not fit).
void drawBackedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box,
                     juce::Justification justification, const juce::Font& font, juce::Colour colour);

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
