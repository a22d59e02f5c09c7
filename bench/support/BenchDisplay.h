#pragma once

#include <juce_core/juce_core.h>

namespace evenset::bench
{
// Makes sure the program has an X display: the one named by $DISPLAY when a display is
// there, else a virtual one (Xvfb, 1920 x 1080, 24-bit) started for this process and
// stopped when it exits; $DISPLAY then names it. False, with a line on standard output,
// when neither can be had. Call before anything opens a window.
bool ensureDisplay();

// Points $XDG_CONFIG_HOME at a new folder of its own, so that a benchmark's window never
// reads or writes the user's settings; returns it, to be deleted at the end. Call
// before the window is made.
juce::File useOwnSettingsFolder();
} // namespace evenset::bench
