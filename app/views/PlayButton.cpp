/*
 * Paints a disc inset by 1 px, coloured in priority order: disabled, pressed, hovered, then the
 * plain accent. A dark glyph is sized from the disc's height and centred in it: two rounded pause
 * bars while isPlaying, otherwise a triangle pointing right.
 */
#include "app/views/PlayButton.h"

#include "app/look/Skin.h"

PlayButton::PlayButton() : juce::Button ("Play") {}

void PlayButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    namespace palette = evenset::palette;

    const auto w = (float) std::max (getWidth() - 2, 0);
    const auto h = (float) std::max (getHeight() - 2, 0);

    if (! isEnabled())
        g.setColour (palette::border);
    else if (shouldDrawButtonAsDown)
        g.setColour (palette::accent.darker (0.15f));
    else if (shouldDrawButtonAsHighlighted)
        g.setColour (palette::accent.brighter (0.1f));
    else
        g.setColour (palette::accent);

    g.fillEllipse (1.0f, 1.0f, w, h);

    const auto cx = w * 0.5f + 1.0f;
    const auto cy = h * 0.5f + 1.0f;
    // The glyph's scale is a fifth of the disc height. Example: a 40 px button gives h 38 and f
    // 7.6, so each pause bar is 5.32 px wide and 15.2 px tall, and the triangle is 16.72 px tall.
    const auto f = h * 0.2f;

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xd9));

    if (isPlaying)
    {
        g.fillRoundedRectangle (cx - 0.95f * f, cy - f, 0.7f * f, 2.0f * f, 1.5f);
        g.fillRoundedRectangle (cx + 0.25f * f, cy - f, 0.7f * f, 2.0f * f, 1.5f);
    }
    else
    {
        juce::Path triangle;
        triangle.addTriangle (cx - 0.7f * f, cy - 1.1f * f, cx - 0.7f * f, cy + 1.1f * f, cx + 1.2f * f, cy);
        g.fillPath (triangle);
    }
}
