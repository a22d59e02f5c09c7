#pragma once

// A person at the test's X display: the mouse and the keyboard through xdotool, the
// windows on the screen found by their titles, the whole screen as ImageMagick's import
// sees it. Used by the program tests, which run under Xvfb.

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace evenset::program
{
// Runs xdotool with the arguments; a failure fails the calling test.
void xdotool (const juce::StringArray& arguments);

// One left click at a point on the screen.
void clickOnScreen (juce::Point<int> p);

// The left button pressed at one point, moved to another in small steps and released
// there, as a hand drags.
void dragOnScreen (juce::Point<int> from, juce::Point<int> to, int steps = 12);

// Moves the pointer without clicking.
void moveMouseTo (juce::Point<int> p);

// A key (an X key name such as "space", "a", "ctrl+e" or "Return") to the window that
// has the keyboard.
void pressKey (const juce::String& name);

// Text typed into the window that has the keyboard.
void typeText (const juce::String& text);

// A top-level window on the display, in screen coordinates.
struct TopWindow
{
    juce::String id;
    juce::Rectangle<int> bounds;
};

// Every visible window with exactly this title (the program's, a menu's, a dialog's),
// in the order xdotool finds them.
std::vector<TopWindow> topWindows (const juce::String& title);

// Waits for a visible window with exactly this title; an empty id when none showed in
// time.
TopWindow waitForTopWindow (const juce::String& title, int timeoutMs = 60000);
bool hasTopWindow (const juce::String& title);

// Escape until no popup menu is open (a submenu closes before its menu), as a user
// leaves a menu that did not do what was meant; true once none is.
bool closeMenus();

// Clicks a button that opens a popup menu, with no menu open before, until its menu
// shows: at most three times, each waiting timeoutMs. A person clicks again when a menu
// flashes and goes, as the framework's does when the window manager answers the click's
// raise only after the program has read the release and shown the menu. The menu, or an
// empty id when none showed.
TopWindow openMenu (juce::Point<int> button, int timeoutMs = 30000);

// The whole screen; scratch is the PNG file that import writes.
juce::Image screenshot (const juce::File& scratch);

// Checks the condition every 50 ms until it holds (true) or the time is up (false).
bool waitUntil (const std::function<bool()>& condition, int timeoutMs);

// The middle of every band of rows that holds text in a menu's image, from its top.
std::vector<int> textRowsOf (const juce::Image& menu);

// The text rows of a menu on the screen (its bounds in screen coordinates) once
// complete() accepts their number: a menu's window shows before its first paint, which
// a slow program makes late. The rows last seen when the time is up. scratch is the
// file the screenshots go through.
std::vector<int> waitForTextRows (juce::Rectangle<int> menu, const juce::File& scratch,
                                  const std::function<bool (size_t)>& complete, int timeoutMs = 30000);
} // namespace evenset::program
