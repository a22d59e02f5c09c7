#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace evenset
{
// What the X window manager learns about the main window beyond what the framework
// tells it:
// - the title also as _NET_WM_NAME, in UTF-8: the framework sets only WM_NAME, and
//   tools and desktops that read the newer property (wmctrl among them) find no title;
// - the resize limits for the window's content: the framework hands the window manager
//   its window's limits less the frame the window manager draws around it, so the
//   content could be made that much smaller and larger than the limits. Once the
//   framework knows the frame, the limits it hands on are raised by it, and handed on
//   again at once.
// Made once the window is on the desktop with its resize limits set (those are the
// content's); kept while the window lives. Does nothing without an X display.
class WindowManagerHints : private juce::Timer
{
public:
    explicit WindowManagerHints (juce::ResizableWindow& window);

private:
    void timerCallback() override;
    void setUtf8Title();
    void raiseLimitsByTheFrame();

    juce::ResizableWindow& window;
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    juce::ComponentPeer* titledPeer = nullptr;
    juce::BorderSize<int> frame;

    JUCE_DECLARE_NON_COPYABLE (WindowManagerHints)
};
} // namespace evenset
