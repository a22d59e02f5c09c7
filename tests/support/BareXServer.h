#pragma once

// Lets tests open real windows (popup menus, tooltips, alerts) on a bare X server such
// as xvfb-run's, which runs no window manager and which every graphical test program
// of a run shares.

namespace evenset::testing
{
// A bare X server lacks the atoms a window manager creates, WM_PROTOCOLS among them;
// JUCE then sets a window property named by atom 0 and the X server ends the program.
// Creates those atoms through a connection of its own that stays open (an X server
// forgets its atoms when its last client leaves). Call before the program's first use
// of JUCE's window system (JUCE reads the atoms once); false without a display.
bool createWindowManagerAtoms();

// The framework's focus and stacking queries name other programs' windows, which can
// close at any moment; Xlib's default handler ends the program on the error that
// follows. Installs, as the framework does for the real program, a handler that ignores
// errors about windows that are gone (BadWindow, BadDrawable, and BadMatch when a
// window to be focused has just been unmapped); any other error still ends the program
// through Xlib's default handler. False without the X library.
bool ignoreErrorsAboutGoneWindows();

// How many errors that handler has ignored so far.
int ignoredXErrors();
} // namespace evenset::testing
