#pragma once

#include <juce_graphics/juce_graphics.h>

namespace evenset
{
// A recessed well: panel fill, an inner shadow along its top edge and a soft outline.
void drawInsetPanel (juce::Graphics& g, juce::Rectangle<float> bounds, float cornerSize);

// A raised card: drop shadow, top-to-bottom card gradient roughened by the grain, an
// outline and a one-pixel highlight along the top between the corners.
void drawRaisedCard (juce::Graphics& g, juce::Rectangle<float> bounds, float cornerSize);
} // namespace evenset
