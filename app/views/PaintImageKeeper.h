#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace evenset
{
// Keeps the framework from letting go of the image it paints a window into.
//
// On Linux the framework paints each window into an image of its own and lets the image
// go when, at a display refresh, nothing is waiting to be painted and nothing has been
// painted for 3 s: a window with nothing to show, or any window after the message
// thread was held up that long. The first paint into a new image asks the window
// system for the window's bounds again, although they have not changed. A window
// manager answers with a ConfigureNotify, and the framework takes a ConfigureNotify on a
// window with a native title bar for the title bar being dragged: it closes every menu
// open over the window unless the pointer is on it. A menu could so close by itself, a
// moment after it was opened.
//
// Once a second, at a display refresh and before the framework looks at how long its
// image has gone unused, the keeper gives the window one pixel to paint: the framework
// then paints it into the image it has rather than letting the image go. It paints the
// pixel as it was, so nothing on the screen changes.
//
// Made for any component of a window; it follows the component to whichever window it
// is in, and does nothing while the component is in none.
class PaintImageKeeper
{
public:
    explicit PaintImageKeeper (juce::Component& componentInWindow);

private:
    void keep();

    juce::Component& component;
    juce::uint32 lastKeptMs = 0;
    juce::VBlankAttachment attachment; // last: it calls keep() until it is gone

    JUCE_DECLARE_NON_COPYABLE (PaintImageKeeper)
};
} // namespace evenset
