#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/WindowManagerHints.h"

namespace evenset
{
namespace
{
// Often enough that the frame is taken into account before anyone resizes the window;
// one look at what the framework already holds a time.
constexpr int intervalMs = 50;

juce::XWindowSystem* windowSystem()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr && system->getDisplay() != nullptr ? system : nullptr;
}
} // namespace

WindowManagerHints::WindowManagerHints (juce::ResizableWindow& w) : window (w)
{
    auto* constrainer = window.getConstrainer();
    if (windowSystem() == nullptr || constrainer == nullptr)
        return;

    minWidth = constrainer->getMinimumWidth();
    minHeight = constrainer->getMinimumHeight();
    maxWidth = constrainer->getMaximumWidth();
    maxHeight = constrainer->getMaximumHeight();

    setUtf8Title();
    startTimer (intervalMs);
}

void WindowManagerHints::timerCallback()
{
    setUtf8Title();
    raiseLimitsByTheFrame();
}

void WindowManagerHints::setUtf8Title()
{
    auto* peer = window.getPeer();
    if (peer == nullptr || peer == titledPeer)
        return;

    auto* display = windowSystem()->getDisplay();
    const auto handle = (::Window) peer->getNativeHandle();
    const auto title = window.getName().toStdString();
    auto* x = juce::X11Symbols::getInstance();

    juce::XWindowSystemUtilities::ScopedXLock lock;
    x->xChangeProperty (display, handle, x->xInternAtom (display, "_NET_WM_NAME", False),
                        x->xInternAtom (display, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*> (title.data()), (int) title.size());
    x->xFlush (display);
    titledPeer = peer;
}

void WindowManagerHints::raiseLimitsByTheFrame()
{
    auto* peer = window.getPeer();
    auto* constrainer = window.getConstrainer();
    if (peer == nullptr || constrainer == nullptr)
        return;

    // The frame the framework subtracts; until the window manager has told it (or with
    // none), nothing is subtracted and the limits stay the content's.
    const auto known = peer->getFrameSizeIfPresent();
    const auto now = known ? *known : juce::BorderSize<int>();
    if (now == frame)
        return;

    frame = now;
    constrainer->setSizeLimits (minWidth + frame.getLeftAndRight(), minHeight + frame.getTopAndBottom(),
                                maxWidth + frame.getLeftAndRight(), maxHeight + frame.getTopAndBottom());
    windowSystem()->updateConstraints ((::Window) peer->getNativeHandle());
}
} // namespace evenset
