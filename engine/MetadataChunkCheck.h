#pragma once

#include "engine/HeaderFixes.h"

#include <juce_core/juce_core.h>

namespace evenset
{
// Whether the metadata chunks that the framework's WAV and AIFF readers load whole
// into memory (WAV "bext", "smpl", "inst", "INST", "cue ", and "LIST", which the WAV
// reader walks; AIFF "INST", "MARK", "COMT") fit in
// the file. The readers allocate what such a chunk declares before they read it, and
// build one entry per declared marker or note, so a damaged or hostile header of a few
// bytes could make them take gigabytes or minutes. A file that fails this is refused.
// WAV "iXML" and "axml" chunks must hold valid UTF-8 text, which the reader's XML
// parser needs to stay inside it.
// Files that are no RIFF/RF64 or FORM file pass: the framework refuses them itself.
// The file is seen through the header patches that the reader will read it through.
bool wavMetadataChunksFit (const juce::File& file, const HeaderFixes& fixes = {});
bool aiffMetadataChunksFit (const juce::File& file, const HeaderFixes& fixes = {});
} // namespace evenset
