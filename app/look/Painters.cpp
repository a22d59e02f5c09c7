/*
 * Paints two shared surfaces, a recessed panel and a raised card, from the palette as it is at
 * call time, so each call shows whichever skin is set. Both build one rounded outline and use it
 * to fill, clip and stroke. The card also lays the shared grain texture over itself.
 */
#include "app/look/Painters.h"

#include "app/look/Skin.h"
#include "app/look/Textures.h"

namespace evenset
{
namespace
{
juce::Path roundedPath (juce::Rectangle<float> bounds, float cornerSize)
{
    juce::Path path;
    path.addRoundedRectangle (bounds, cornerSize);
    return path;
}
} // namespace

void drawInsetPanel (juce::Graphics& g, juce::Rectangle<float> bounds, float cornerSize)
{
    const auto path = roundedPath (bounds, cornerSize);

    g.setColour (palette::panel);
    g.fillPath (path);

    {
        // The clip and gradient are undone when this scope ends, so the outline below is stroked
        // without the clip.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (path);
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::black.withAlpha (palette::insetShadowAlpha),
                                                           bounds.getY(),
                                                           juce::Colours::transparentBlack,
                                                           bounds.getY() + 10.0f));
        // The shadow fades from black at insetShadowAlpha along the top edge to transparent 10 px
        // down.
        g.fillRect (bounds.withHeight (10.0f));
    }

    g.setColour (palette::border.withAlpha ((juce::uint8) 0xcc));
    g.strokePath (path, juce::PathStrokeType (1.0f));
}

void drawRaisedCard (juce::Graphics& g, juce::Rectangle<float> bounds, float cornerSize)
{
    const auto path = roundedPath (bounds, cornerSize);

    juce::DropShadow (palette::shadow, 16, { 0, 5 }).drawForPath (g, path);

    g.setGradientFill (juce::ColourGradient::vertical (palette::cardTop, bounds.getY(),
                                                       palette::card, bounds.getBottom()));
    g.fillPath (path);

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (path);
        // The tile is anchored at the origin of g's coordinates, so the grain of neighbouring
        // cards lines up.
        g.setTiledImageFill (getGrainTexture(), 0, 0, 1.0f);
        g.fillPath (path);
    }

    g.setColour (palette::border);
    g.strokePath (path, juce::PathStrokeType (1.0f));

    const auto x1 = bounds.getX() + cornerSize;
    const auto x2 = bounds.getRight() - cornerSize;

    if (x2 > x1)
    {
        g.setColour (palette::highlight);
        // Placed one pixel below the top, with the top truncated to a whole pixel first: a card at
        // y 10.6 gets its line at y 11.
        g.fillRect (juce::Rectangle<float> (x1, (float) (int) bounds.getY() + 1.0f, x2 - x1, 1.0f));
    }
}
} // namespace evenset
