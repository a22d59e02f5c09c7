#pragma once

namespace evenset::bench
{
// Makes sure the program has an X display: the one named by $DISPLAY when a display is
// there, else a virtual one (Xvfb, 1920 x 1080, 24-bit) started for this process and
// stopped when it exits; $DISPLAY then names it. False, with a line on standard output,
// when neither can be had. Call before anything opens a window.
bool ensureDisplay();
} // namespace evenset::bench
