/*
 * Paints shared pieces of the views: captioned inset panels, text on a backing, a raised card
 * cached as an image, and a time view's scrollbar. scrollbarThumb is the one place the thumb's
 * geometry is computed. drawViewScrollbar paints with it, and thumbPositionToViewStart inverts it,
 * so the drawn thumb and a drag of it agree.
 */
#include "app/look/ViewPainters.h"

#include "app/look/AppFont.h"
#include "app/look/Painters.h"
#include "app/look/Skin.h"

#include <algorithm>

namespace evenset
{
void drawCaptionedPanel (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& caption,
                         juce::Colour captionColour, const std::function<void()>& content)
{
    // Panel, then content, then caption, so the caption lies on top of whatever content paints.
    drawInsetPanel (g, area.toFloat(), 6.0f);

    if (content)
        content();

    // The caption box is inset 10 px at the sides and 6 px from the top and is at most 14 px high.
    // Its sizes stop at zero for tiny areas.
    drawBackedText (g, caption,
                    juce::Rectangle<int> (area.getX() + 10, area.getY() + 6, std::max (area.getWidth() - 20, 0),
                                          std::min (std::max (area.getHeight() - 12, 0), 14)),
                    juce::Justification::topLeft, makeAppFont (11.0f), captionColour);
}

void fillTextBacking (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (area.isEmpty())
        return;

    g.setColour (palette::panel.withAlpha ((juce::uint8) 0xe0));
    g.fillRoundedRectangle (area.expanded (4.0f, 1.0f), 4.0f);
}

void drawBackedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box,
                     juce::Justification justification, const juce::Font& font, juce::Colour colour)
{
    // The backing is capped at the box size, so a text shortened with an ellipsis never gets a
    // backing wider than its box.
    const auto width = std::min ((float) box.getWidth(), font.getStringWidthFloat (text));
    const auto lineHeight = std::min ((float) box.getHeight(), font.getHeight());
    // appliedToRectangle places the text-sized rectangle in the box exactly as drawText will place
    // the text.
    fillTextBacking (g, justification.appliedToRectangle (juce::Rectangle<float> (width, lineHeight), box.toFloat()));

    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, box, justification, true);
}

void CachedRaisedCard::draw (juce::Graphics& g, juce::Rectangle<int> bounds, float cornerSize)
{
    // Room for the shadow: its radius of 16 and its offset of 5, and a pixel more.
    const auto area = bounds.expanded (22);
    // For example 2 on a high-density display; the image is built at that physical resolution.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    // The initial drawnCorner of -1, drawnScale of 0 and drawnSkin of -1, together with the
    // invalid image, force a draw on the first call.
    if (bounds != drawnBounds || cornerSize != drawnCorner || scale != drawnScale || getSkin() != drawnSkin
        || ! image.isValid())
    {
        // A 200 x 100 card grows to 244 x 144 with its shadow room; at scale 2 that is 488 x 288
        // pixels. The image is never smaller than 1 x 1.
        image = juce::Image (juce::Image::ARGB, std::max (1, juce::roundToInt ((float) area.getWidth() * scale)),
                             std::max (1, juce::roundToInt ((float) area.getHeight() * scale)), true);
        juce::Graphics cardGraphics (image);
        cardGraphics.addTransform (juce::AffineTransform::scale (scale));
        // Drawn in the same coordinates as on screen, so that the grain lines up as before.
        cardGraphics.setOrigin (-area.getPosition());
        drawRaisedCard (cardGraphics, bounds.toFloat(), cornerSize);
        drawnBounds = bounds;
        drawnCorner = cornerSize;
        drawnScale = scale;
        drawnSkin = getSkin();
    }

    // At scale 1 the image pixels match the screen, so it is drawn without resampling; otherwise
    // it is scaled back into area.
    if (scale == 1.0f)
        g.drawImageAt (image, area.getX(), area.getY());
    else
        g.drawImage (image, area.toFloat());
}

juce::Range<float> scrollbarThumb (juce::Rectangle<int> bar, double start, double length, double total)
{
    const auto barWidth = (double) bar.getWidth();
    // The width follows the share of the total in view: bar 400 px, length 10 s, total 100 s gives
    // 40 px. The tiny floor avoids a division by zero.
    auto width = length / std::max (total, 1.0e-9) * barWidth;
    if (width < std::min (barWidth, 28.0))
        width = std::min (barWidth, 28.0);
    width = std::min (width, barWidth);

    // The thumb moves over the bar's free width: start 45 s of a 90 s range gives share 0.5, so x
    // = bar x + (400 - 40) * 0.5 = bar x + 180.
    const auto share = std::clamp (start / std::max (total - length, 1.0e-9), 0.0, 1.0);
    const auto x = bar.getX() + (barWidth - width) * share;
    return { (float) x, (float) (x + width) };
}

void drawViewScrollbar (juce::Graphics& g, juce::Rectangle<int> bar, double start, double length, double total,
                        bool dragging)
{
    // Negated so that a NaN length or total also draws nothing. A millisecond of slack counts a
    // nearly full view as whole.
    if (! (length < total - 0.001) || bar.getWidth() <= 0 || bar.getHeight() <= 0)
        return;

    const auto corner = (float) bar.getHeight() * 0.5f;
    g.setColour (palette::well);
    g.fillRoundedRectangle (bar.toFloat(), corner);

    const auto thumb = scrollbarThumb (bar, start, length, total);
    g.setColour (palette::accent.withAlpha ((juce::uint8) (dragging ? 255 : 191)));
    g.fillRoundedRectangle (thumb.getStart(), (float) bar.getY(), thumb.getLength(), (float) bar.getHeight(), corner);
}

double thumbPositionToViewStart (juce::Rectangle<int> bar, float thumbX, double length, double total)
{
    // The thumb's width does not depend on start, so it is measured at start 0.
    const auto thumbWidth = (double) scrollbarThumb (bar, 0.0, length, total).getLength();
    // Inverse of the share in scrollbarThumb: x 180 px into the bar gives 180 / 360 = 0.5, or 45 s
    // of 90. The divisor is at least 1 px for a thumb that fills the bar.
    const auto share = ((double) thumbX - bar.getX()) / std::max ((double) bar.getWidth() - thumbWidth, 1.0);
    return std::clamp (share, 0.0, 1.0) * std::max (total - length, 0.0);
}
} // namespace evenset
