#pragma once

// The real Evenset program as a user starts it: a child process with its own output
// file, and its window on the X display (found, measured, captured and closed through
// Xlib, as a window manager would). Used by the end-to-end test and the start-up
// benchmark; both run under Xvfb.

#include <juce_graphics/juce_graphics.h>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace evenset::program
{
// The program built beside the tests.
juce::File programFile();

// One run of the program, started at construction with the given arguments and the
// test's environment. A run still going when the object goes is killed.
class RunningProgram
{
public:
    RunningProgram (const juce::StringArray& arguments, const juce::File& outputFile);

    // The arguments' bytes as they are, UTF-8 or not.
    struct ArgumentBytes
    {
        std::vector<std::string> arguments;
    };
    RunningProgram (const ArgumentBytes& arguments, const juce::File& outputFile);
    ~RunningProgram();

    pid_t getPid() const { return pid; }

    // Steady-clock seconds at the moment just before the process was created.
    double getStartSeconds() const { return startSeconds; }

    // Waits for the process to end; true with its exit status (or 128 + signal) when it did.
    bool waitForExit (int timeoutMs, int& exitStatus);
    bool hasExited();

    void sendSignal (int signal);

    // Everything it wrote to standard output and standard error so far.
    juce::String getOutput() const;

private:
    pid_t pid = -1;
    bool reaped = false;
    int status = 0;
    double startSeconds = 0.0;
    juce::File outputFile;
};

// An X display of its own (a private Xvfb, named in $DISPLAY while this object lives, so
// that the program and the tools a test runs use it), and the program's window on it.
// Make it before starting the program: it sets up the display as a window manager would
// (a WindowManager started on it finds the program's window inside its frame too).
class ProgramWindow
{
public:
    ProgramWindow();
    ~ProgramWindow();

    bool isDisplayOpen() const;

    // Waits until the process's main window shows: a mapped top-level window of the
    // process (by _NET_WM_PID) at least as large as the program's smallest window.
    bool waitForWindowOf (pid_t pid, int timeoutMs);

    // Whether such a window of the process exists now.
    bool hasWindowOf (pid_t pid);

    juce::String getTitle();
    // The window's inside (without a window manager's frame), in screen coordinates.
    juce::Rectangle<int> getBounds();
    // The minimum and maximum size the window asks the window manager for.
    bool getSizeLimits (juce::Point<int>& minimum, juce::Point<int>& maximum);
    // The width and height of the icon the window carries, or 0 x 0.
    juce::Point<int> getIconSize();

    // The window's pixels as they are on screen now, all or an area of them.
    juce::Image capture();
    juce::Image capture (juce::Rectangle<int> area);

    // Asks the window to close as a window manager's close button does
    // (WM_DELETE_WINDOW).
    bool requestClose();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
// Asks the window to close once, as its close button does, and waits for the program
// to end: its exit status, or -1 when it did not end in time (a program slowed by the
// sanitizers on a busy machine can take seconds to get to the request).
int closeAndWaitForExit (ProgramWindow& window, RunningProgram& program, int timeoutMs = 60000);

// The window's pixels once done() says they show what is waited for (polled every
// 50 ms); an invalid image when they didn't within the time.
juce::Image waitForWindowImage (ProgramWindow& window, const std::function<bool (const juce::Image&)>& done,
                                int timeoutMs = 60000);

// What a screenshot of the main window shows, for a window in the given skin (the
// palette's colours are looked for):
// the RESULT panel's figures, drawn once a plan has arrived (before that the panel
// holds a single line of text)...
bool showsPlanFigures (const juce::Image& window, int skin);

// ...and the red message line under the drop zone's help text.
bool showsDropZoneMessage (const juce::Image& window, int skin);
} // namespace evenset::program
