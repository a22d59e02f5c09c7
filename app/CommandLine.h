#pragma once

#include <juce_core/juce_core.h>

namespace evenset
{
// The recording a command line names: the first token that, with one pair of
// enclosing double quotes removed, is an absolute path (it begins with "/"), names an
// existing file that is not a folder and has one of the accepted audio extensions. A
// FIFO, socket or device so named passes too: opening it says that it can't be read.
// Tokens are split at blanks, tabs and line breaks; a double-quoted path with blanks
// stays one token. Returns no file when no token passes.
juce::File recordingOnCommandLine (const juce::String& commandLine);
} // namespace evenset
