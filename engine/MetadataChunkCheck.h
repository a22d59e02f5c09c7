#pragma once

#include "engine/HeaderFixes.h"

#include <juce_core/juce_core.h>

namespace evenset
{
// Whether the metadata chunks that the framework's WAV and AIFF readers load whole
// into memory (WAV "bext", "smpl", "inst", "INST", "cue ", and "LIST", which the WAV
// reader walks; AIFF "INST", "MARK", "COMT") fit in the file. The readers allocate
// what such a chunk declares before they read it, and build one entry per declared
// marker or note, so a damaged or hostile header of a few bytes could make them take
// gigabytes or minutes. A file that fails this is refused. WAV "iXML" and "axml"
// chunks must hold valid UTF-8 text, which the reader's XML parser needs to stay
// inside it.
//
// The file is walked as the reader will walk it: seen through the header patches,
// over the chunks that lie within its RIFF or FORM size, and (WAV) up to the first
// empty chunk of a kind the reader doesn't know, where the reader stops. So the walk
// never steps through sound data that the reader skips.
//
// A metadata chunk after the sound data that runs past the end of the file (the last
// chunk of a copy that stopped in its last bytes) is taken to end where the file ends:
// a patch for its size is added to `fixes`. One that claims more than the whole file
// is refused.
//
// Streams that hold no RIFF/RF64 or FORM file pass: the framework refuses them itself.
//
// Where `frames` is given, it is set to where the reader will find the sample frames
// (the last "data" or "SSND" chunk of its walk), when the walk saw the whole file.
struct SampleFrames
{
    int64_t offset = -1;        // of the first frame; -1 when not known
    bool littleEndian = true;   // an AIFF's samples are big-endian unless it says "sowt"
};
bool wavMetadataChunksFit (juce::InputStream& stream, HeaderFixes& fixes, SampleFrames* frames = nullptr);
bool aiffMetadataChunksFit (juce::InputStream& stream, HeaderFixes& fixes, SampleFrames* frames = nullptr);
} // namespace evenset
