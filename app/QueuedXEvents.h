#pragma once

#include <juce_events/juce_events.h>

namespace evenset
{
// The framework reads the X display connection when the connection has unread data.
// Xlib reads it too, whenever it waits for a reply or looks for the completion of a
// paint, and the events that arrive with such a read wait in Xlib's queue until the
// next one arrives: on a window that nothing else happens to, a close request, or the
// move after which the framework hands the resize limits to the window manager, could
// wait indefinitely. This timer hands such queued events to the framework's own
// handler a few milliseconds later. Does nothing without an X display.
class QueuedXEvents : private juce::Timer
{
public:
    QueuedXEvents();

private:
    void timerCallback() override;

    void* display = nullptr; // the framework's X display
    int connection = -1;

    JUCE_DECLARE_NON_COPYABLE (QueuedXEvents)
};
} // namespace evenset
