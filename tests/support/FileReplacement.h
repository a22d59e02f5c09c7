#pragma once

// The two ways a recording on disk is replaced by another file while the program holds
// its measurement: other bytes copied over it (cp keeps the file and its number and
// gives it a new modification time) or another file renamed into its place (a new file
// number).

#include <juce_core/juce_core.h>

namespace evenset::fixtures
{
enum class Replacement
{
    copiedOver,
    renamedOver
};

inline constexpr Replacement bothReplacements[] = { Replacement::copiedOver, Replacement::renamedOver };

const char* describe (Replacement how);

// Puts the bytes of other in place of file, as how says, with the system's cp and
// rename. False (with a failure reported) when that failed, or when the file's number
// did not stay or change as it should.
bool replaceFile (const juce::File& file, const juce::File& other, Replacement how);
} // namespace evenset::fixtures
