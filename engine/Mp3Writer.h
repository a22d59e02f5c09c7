#pragma once

#include "engine/Analysis.h"
#include "engine/ExportWriter.h"
#include "engine/LameLibrary.h"
#include "engine/OutputSpec.h"
#include "engine/Plan.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace evenset
{
// Encodes the leveled part read from reader (which stays the caller's) as a 320 kb/s
// constant bit rate MP3 through LAME, into a temporary file beside target that
// replaces target at the end, as putExportInPlace does (not when the recording changed
// while it was read). Returns "" on success, "Cancelled." on cancel, otherwise a
// translated message.
juce::String writeMp3 (const Analysis& analysis, juce::AudioFormatReader& reader, const Plan& plan,
                       const OutputSpec& spec, const juce::File& target, const ExportProgress& progress);

// The same through a given library record instead of the process-wide one.
juce::String writeMp3 (const LameLibrary& lame, const Analysis& analysis, juce::AudioFormatReader& reader,
                       const Plan& plan, const OutputSpec& spec, const juce::File& target,
                       const ExportProgress& progress);
} // namespace evenset
