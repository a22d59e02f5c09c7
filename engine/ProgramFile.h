#pragma once

#include <juce_core/juce_core.h>

namespace evenset
{
// The running program's own file. The framework's current-executable location names
// the shared library that holds the framework when it is built as one (as in the
// sanitizer builds), not the program; the system's link to the process's file doesn't.
juce::File programFile();
} // namespace evenset
