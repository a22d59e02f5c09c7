#pragma once

#include <juce_core/juce_core.h>

namespace evenset
{
// Whether the file an open or save dialog answered with is not the one chosen in it,
// because the chosen name could not come through as the UTF-8 text that the framework
// takes names as, and that this program opens and writes files by:
// - zenity answers "(null)" for a name that is not UTF-8, which the framework takes as
//   a file of that name in the current folder (where it started the dialog);
// - a dialog that decodes what it can't with the replacement character U+FFFD answers
//   with a name that leads to no file;
// - when GLib is told that file names on disk are in another character set (the
//   environment's G_FILENAME_ENCODING, or G_BROKEN_FILENAMES and a locale that is not
//   UTF-8), zenity answers every name converted from it: one with anything beyond
//   ASCII is another name than the one on disk.
bool dialogLostTheName (const juce::File& answer);
} // namespace evenset
