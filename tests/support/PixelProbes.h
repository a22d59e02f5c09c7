#pragma once

// Probes of what a painter must have put at a place the layout fixes, for tests that
// render views to be looked at: each failure names the image and the place looked at.

#include <juce_graphics/juce_graphics.h>

namespace evenset::testing
{
// The pixel at (x, y) is within the tolerance of the colour.
void expectColourAt (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance, const juce::String& what);

// At least atLeast pixels of the area lie within the tolerance of the colour.
void expectPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance,
                       int atLeast, const juce::String& what);
} // namespace evenset::testing
