#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>
#include <map>

namespace evenset
{
// Byte patches laid over a recording's header while it is read: file offset ->
// replacement byte. The recording itself is never written.
using HeaderFixes = std::map<int64_t, uint8_t>;

// Write one patch per byte of a field at `offset`. The 32-bit writers keep only the
// low 32 bits of the value.
void addFixLittleEndian32 (HeaderFixes& fixes, int64_t offset, uint64_t value);
void addFixLittleEndian64 (HeaderFixes& fixes, int64_t offset, uint64_t value);
void addFixBigEndian32 (HeaderFixes& fixes, int64_t offset, uint64_t value);

class ChunkReader;

// What a scan of a WAV or AIFF header found.
struct HeaderScan
{
    // The patches that make the header's sizes match the file's bytes.
    HeaderFixes fixes;
    // The size in bytes of sound data that the header's 32-bit fields can't state (a
    // file above 4 GiB, or an AIFF above 2 GiB, which the framework reads as signed);
    // 0 when the header states it. Where it is set, the reader's length must come
    // from it.
    int64_t oversizedSoundDataBytes = 0;
};

// The patches that make an unfinished RIFF or RF64 WAV file's sizes match its bytes;
// none when nothing needs or can be repaired.
//
// A plain RIFF file whose sound data is larger than its 32-bit data size can say
// (a file above 4 GiB) gets the largest size the field holds, with the real size
// given beside. So does one whose writer let its 32-bit sizes wrap round: its sound
// data is the last chunk and runs a whole number of 4 GiB steps (give or take a final
// partial frame) past the end its size claims.
HeaderScan scanWavHeader (ChunkReader& chunks);

// The patches that make an unfinished AIFF or AIFF-C file's sizes match its bytes.
// False refuses the file (chunks in an order or shape it can't repair), true accepts
// it, with or without patches. A frame count short of the whole frames that an SSND
// chunk within the file holds is raised to them, where a frame's size in bytes is known
// (uncompressed samples of whole bytes).
//
// A file above 2 GiB (the framework reads the FORM size and the frame count as
// signed 32-bit numbers, so it can't open such a file even when its header is right)
// gets the largest FORM size the framework reads and an SSND size that reaches the
// file's end or past that FORM size, with the size in bytes of the whole sample frames
// that both the header and the file hold given beside.
bool scanAiffHeader (ChunkReader& chunks, HeaderScan& scan);
} // namespace evenset
