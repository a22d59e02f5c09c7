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

    connection = juce::X11Symbols::getInstance()->xConnectionNumber (windowSystem->getDisplay());
    startTimer (intervalMs);
}

QueuedXEvents::~QueuedXEvents()
{
    stopTimer();
}

void QueuedXEvents::dispatch()
{
    // The framework's handler takes every event Xlib holds or can read without waiting,
    // and returns at once when there is none.
    if (connection >= 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
}
} // namespace evenset
