/*
 * Test helpers that draw a component into an image, save it as PNG, compare pixels against a
 * colour or another image, and build synthetic mouse events. colourDistance is the per-pixel
 * measure that both countPixelsNear and pixelsChanged use. Each of those two counts only the part
 * of the area that lies inside the image or images.
 */
#include "support/ComponentRendering.h"

#include "engine/ProgramFile.h"

#include <algorithm>
#include <cstdlib>

namespace evenset::testing
{
juce::Image renderComponent (juce::Component& component, juce::Colour background)
{
    // Each side is at least 1 pixel, so a component that has not been laid out yet (width or
    // height 0) still yields a valid image. The trailing true clears the image before the
    // background fill.
    juce::Image image (juce::Image::ARGB, std::max (component.getWidth(), 1), std::max (component.getHeight(), 1), true);
    juce::Graphics g (image);
    g.fillAll (background);
    // False means the component's own alpha is applied rather than ignored, so a semi-transparent
    // component blends over the background.
    component.paintEntireComponent (g, false);
    return image;
}

juce::File renderedImagesFolder()
{
    // Beside the running program.
    const auto folder = evenset::programFile().getSiblingFile ("rendered");
    folder.createDirectory();
    return folder;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // The file is deleted first because a JUCE FileOutputStream on an existing file writes at its
    // end, which would leave the old bytes in front of the new PNG.
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}

int colourDistance (juce::Colour a, juce::Colour b)
{
    // For example, (10,20,30,255) against (15,18,30,200) gives max(5,2,0,55) = 55.
    return std::max ({ std::abs ((int) a.getRed() - (int) b.getRed()), std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()),
                       std::abs ((int) a.getAlpha() - (int) b.getAlpha()) });
}

int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int distance)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (colourDistance (image.getPixelAt (x, y), colour) <= distance)
                ++count;

    return count;
}

int pixelsChanged (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int distance)
{
    int changed = 0;
    area = area.getIntersection (a.getBounds()).getIntersection (b.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (colourDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > distance)
                ++changed;

    return changed;
}

juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods,
                               int clicks, juce::Point<float> downPosition)
{
    const auto now = juce::Time::getCurrentTime();
    // The event time and the mouse-down time are both now. The last argument marks a drag whenever
    // position and downPosition differ.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, downPosition, now,
                             clicks, position != downPosition);
}

juce::MouseEvent mouseEventAt (juce::Component& component, float x, float y, juce::ModifierKeys mods)
{
    return mouseEventAt (component, { x, y }, mods, 1, { x, y });
}
} // namespace evenset::testing
