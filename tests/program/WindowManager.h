#pragma once

// A window manager on the test's X display, as a desktop has one: openbox frames the
// program's windows, keeps them within the size limits they ask for and closes them on
// request (wmctrl). Make it after the display (ProgramWindow) and the home
// (ProgramHome) whose environment it runs in.

#include <juce_graphics/juce_graphics.h>

#include <sys/types.h>

namespace evenset::program
{
class WindowManager
{
public:
    // Starts openbox and waits until it manages the screen.
    WindowManager();
    // Ends it.
    ~WindowManager();

    bool isRunning() const { return running; }

private:
    pid_t pid = -1;
    bool running = false;
};

// Where a window's content lies on the screen, as xwininfo tells it (under a window
// manager the window sits inside the manager's frame); empty when there is no such window.
juce::Rectangle<int> contentBounds (const juce::String& windowId);
} // namespace evenset::program
