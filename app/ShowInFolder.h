#pragma once

#include <juce_core/juce_core.h>

namespace evenset
{
// The file:// address of an absolute path, with every byte of the path except letters,
// digits, "-", ".", "_", "~" and "/" percent-encoded (UTF-8), so that the address holds
// nothing a shell would read inside double quotes.
juce::String localFileAddress (const juce::File& file);

// Opens the folder that holds the file in the system's file manager (xdg-open, given
// the folder's file:// address). The framework's reveal hands the bare path to a
// shell in double quotes, where a folder named with $, ` , " or \ would be read as
// shell syntax; the address has none of these. False when the folder doesn't exist or
// no launcher could be started.
bool showInFolder (const juce::File& file);
} // namespace evenset
