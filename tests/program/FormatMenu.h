#pragma once

// The export format picked in the real program's format menu with the mouse, as a user
// picks it.

#include "program/ProgramHome.h"
#include "program/RunningProgram.h"

namespace evenset::program
{
// The format menu opened from the format button of the window (at its first size,
// 1180 x 780) and the choice's item clicked (0 the source's format, then WAV, AIFF,
// FLAC and MP3); true once the program stored the choice in the home's settings file.
// Each step waits for what the next one needs: the menu shown and drawn, and after the
// click the menu closed. A menu left open by a click that did not reach the item is
// closed and opened again.
bool chooseFormat (ProgramWindow& window, const ProgramHome& home, int choice);
} // namespace evenset::program
