#pragma once

#include <juce_core/juce_core.h>

namespace evenset
{
// Whether the metadata chunks that the framework's WAV and AIFF readers load whole
// into memory (WAV "bext", "smpl", "inst", "cue "; AIFF "INST", "MARK", "COMT") fit in
// the file. The readers allocate what such a chunk declares before they read it, and
// build one entry per declared marker or note, so a damaged or hostile header of a few
// bytes could make them take gigabytes or minutes. A file that fails this is refused.
// Files that are no RIFF/RF64 or FORM file pass: the framework refuses them itself.
bool wavMetadataChunksFit (const juce::File& file);
bool aiffMetadataChunksFit (const juce::File& file);
} // namespace evenset
