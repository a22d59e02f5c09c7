/*
 * Wraps non-fatal gtest expectations around single-pixel and area colour checks. colourDistance
 * and countPixelsNear do the measuring, so one test can report several failed probes.
 */
#include "support/PixelProbes.h"

#include "support/ComponentRendering.h"

#include <gtest/gtest.h>

namespace evenset::testing
{
void expectColourAt (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance, const juce::String& what)
{
    const auto actual = image.getPixelAt (x, y);
    // The message gives the found and expected colours, alpha included, as display strings.
    EXPECT_LE (colourDistance (actual, expected), tolerance)
        << what << " at " << x << ", " << y << ": " << actual.toDisplayString (true) << " instead of "
        << expected.toDisplayString (true);
}

void expectPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance,
                       int atLeast, const juce::String& what)
{
    EXPECT_GE (countPixelsNear (image, area, colour, tolerance), atLeast)
        << what << " in " << area.toString() << " near " << colour.toDisplayString (true);
}
} // namespace evenset::testing
