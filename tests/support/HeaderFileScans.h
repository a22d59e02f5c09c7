#pragma once

// The header scans of engine/HeaderFixes.h run on a whole file, as the tests ask them.

#include "engine/HeaderFixes.h"

#include <juce_core/juce_core.h>

namespace evenset
{
// scanWavHeader on the file's start: its patches, and the sound data's size in bytes in
// soundDataBytes when the header's fields can't state it. None when the file can't be
// read.
HeaderFixes findWavFixes (const juce::File& file, int64_t* soundDataBytes = nullptr);

// scanAiffHeader on the file's start: false when it refuses the file (or the file can't
// be read), the patches added to fixes and the oversized sound data's size as above.
bool findAiffFixes (const juce::File& file, HeaderFixes& fixes, int64_t* soundDataBytes = nullptr);
} // namespace evenset
