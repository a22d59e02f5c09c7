#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace evenset
{
// The arguments as the framework's start-up is to be given them (argv[0] on), all of
// them UTF-8. The framework reads every argument as UTF-8 whatever its bytes, and makes
// other characters of those that are not: a Latin-1 "é" before a "." becomes a tab,
// which splits the path in two, and a byte such as \xc0 before a letter becomes the end
// of the text, past which it then copies the argument (a heap overrun). Here each UTF-8
// character stays as it is, and a byte that is not part of one keeps its value as the
// code point U+DC00 + byte (U+DC80 to U+DCFF), which no UTF-8 text decodes to: the
// command line the framework makes of them still tells what each argument named, and so
// does the text sent on to a running instance.
std::vector<std::string> frameworkArguments (int argc, const char* const* argv);

// What a command line asks to open.
struct CommandLineRecording
{
    // The recording to open; none when the command line names none that can be opened.
    juce::File file;
    // A recording is named, by a name with bytes that are not UTF-8 (see
    // frameworkArguments): a file this program cannot open by any name it can give,
    // which is said to the user as for a file that can't be read.
    bool unreadable = false;
};

// The recording a command line names: the first token that, with one pair of
// enclosing double quotes removed, is an absolute path (it begins with "/"), names an
// existing file that is not a folder and has one of the accepted audio extensions. A
// FIFO, socket or device so named passes too: opening it says that it can't be read.
// Tokens are split at blanks, tabs and line breaks; a double-quoted path with blanks
// stays one token. Nothing when no token passes.
CommandLineRecording recordingOnCommandLine (const juce::String& commandLine);
} // namespace evenset
