#pragma once

#include "engine/Analysis.h"
#include "engine/CheckedOutputStream.h"
#include "engine/LeveledBlockReader.h"
#include "engine/OutputSpec.h"
#include "engine/Plan.h"

#include <juce_core/juce_core.h>
#include <memory>

namespace evenset
{
// Writes the leveled part of the analysed recording to target in the chosen format.
// The file is written beside the target under a temporary name and replaces the
// target only when complete. Returns "" on success, "Cancelled." when the progress
// function cancelled, otherwise a translated message for the user.
juce::String exportLeveled (const Analysis& analysis, const Plan& plan, const juce::File& target,
                            const ExportProgress& progress, OutputFormat choice);

// True when both name the same file: equal paths ignoring case, a link to the other,
// or the same file reached through another name (hard link).
bool isSameFile (const juce::File& a, const juce::File& b);

// Makes the temporary file beside target and opens it for writing (32768-byte
// buffer); every failed write then sets failedFlag, which has to outlive the stream.
// When the file can't be opened it is removed again and the answer is the message.
juce::String openTemporaryTarget (const juce::File& target, std::unique_ptr<juce::TemporaryFile>& temp,
                                  std::unique_ptr<CheckedOutputStream>& stream, bool& failedFlag);

// Moves the finished temporary file over its target: up to 20 tries 500 ms apart.
// When all fail, the temporary file is deleted and the answer is false.
bool replaceTargetWithTemporary (const juce::TemporaryFile& temp);

// Deletes the temporary file (up to 20 tries 250 ms apart), then releases the holder.
void deleteTemporary (std::unique_ptr<juce::TemporaryFile>& temp);
} // namespace evenset
