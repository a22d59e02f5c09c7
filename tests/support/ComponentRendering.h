#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace evenset::testing
{
// The component and its children painted into a new ARGB image of its size, over
// the given background colour.
juce::Image renderComponent (juce::Component& component, juce::Colour background);

// A folder beside the test programs for images to look at; created when missing.
juce::File renderedImagesFolder();

// Writes the image as a PNG file; false when it could not be written.
bool writePng (const juce::Image& image, const juce::File& file);

// The largest difference in any of the four channels between two colours.
int colourDistance (juce::Colour a, juce::Colour b);

// How many pixels of the area lie within the given distance of the colour.
int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int distance);

// How many pixels of the area differ between two images by more than the given
// distance (0: any difference at all).
int pixelsChanged (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int distance);

// A mouse event on the component at a position in its own coordinates, from the
// desktop's main mouse source (needs a display).
juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position,
                               juce::ModifierKeys mods, int clicks, juce::Point<float> downPosition);

// The same for one click at (x, y), the button (if any) pressed there.
juce::MouseEvent mouseEventAt (juce::Component& component, float x, float y, juce::ModifierKeys mods = {});
} // namespace evenset::testing
