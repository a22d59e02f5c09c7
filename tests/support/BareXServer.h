#pragma once

// Lets tests open real windows (popup menus, tooltips, alerts) on a bare X server such
// as xvfb-run's, which runs no window manager.

namespace evenset::testing
{
// A bare X server lacks the atoms a window manager creates, WM_PROTOCOLS among them;
// JUCE then sets a window property named by atom 0 and the X server ends the program.
// Creates those atoms through a connection of its own that stays open (an X server
// forgets its atoms when its last client leaves). Call before the program's first use
// of JUCE's window system (JUCE reads the atoms once); false without a display.
bool createWindowManagerAtoms();
} // namespace evenset::testing
