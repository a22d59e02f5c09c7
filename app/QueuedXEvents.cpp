#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "app/QueuedXEvents.h"

namespace evenset
{
namespace
{
// Often enough that a waiting event is not noticed; one check of the connection a time.
constexpr int intervalMs = 20;
} // namespace

QueuedXEvents::QueuedXEvents()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;

    display = windowSystem->getDisplay();
    connection = juce::X11Symbols::getInstance()->xConnectionNumber (windowSystem->getDisplay());
    startTimer (intervalMs);
}

void QueuedXEvents::timerCallback()
{
    // Only what Xlib has already read into its queue waits: data still on the connection
    // wakes the framework's own handler. That handler takes every event Xlib holds or can
    // read without waiting.
    if (juce::X11Symbols::getInstance()->xEventsQueued (static_cast<::Display*> (display), QueuedAlready) > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
}
} // namespace evenset
