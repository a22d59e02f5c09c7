#pragma once

// Helpers for the export tests: an analysis record and a hand-made ride plan for a
// file, integer samples read back, and the file names left in a folder.

#include "engine/Analysis.h"
#include "engine/Plan.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace evenset::fixtures
{
// The analysis record's format facts for a file opened the way the export opens it;
// length < 0 means to the end. The measurement series are left empty.
Analysis analysisOf (const juce::File& file, int64_t start = 0, int64_t length = -1);

// A plan for the analysed part whose ride gain at hop h is rideAt (h) and whose
// limiter leaves everything alone.
std::shared_ptr<Plan> planWithRide (const Analysis& analysis, const std::function<float (int)>& rideAt);

// Channel by channel, the file's samples as the reader's left-justified 32-bit
// integers (floats for a float file, bit for bit). Empty when it can't be read.
std::vector<std::vector<int>> readSamples (const juce::File& file);

// For a forked child: exports with every file limited to maxFileBytes, prints the
// result and ends the process, with exit code 0 when the result was the failed-write
// message.
[[noreturn]] void exportWithFileSizeLimit (const Analysis& analysis, const Plan& plan, const juce::File& target,
                                          int choice, int64_t maxFileBytes);

// The names in a folder, sorted.
juce::StringArray namesIn (const juce::File& folder);
} // namespace evenset::fixtures
