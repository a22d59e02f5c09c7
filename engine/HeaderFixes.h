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

// The patches that make an unfinished RIFF or RF64 WAV file's sizes match its bytes;
// empty when nothing needs or can be repaired.
//
// A plain RIFF file whose sound data is larger than its 32-bit data size can say
// (a file above 4 GiB) gets the largest size the field holds, and, when
// soundDataBytes is given, the real size of its sound data in bytes there; the
// reader's length must then be taken from that. soundDataBytes is left alone
// otherwise.
HeaderFixes findWavFixes (const juce::File& file, int64_t* soundDataBytes = nullptr);

// Fills `fixes` with the patches that make an unfinished AIFF or AIFF-C file's sizes
// match its bytes. False refuses the file (chunks in an order or shape it can't
// repair), true accepts it, with or without patches.
//
// A file above 2 GiB (the framework reads the FORM size and the frame count as
// signed 32-bit numbers, so it can't open such a file even when its header is right)
// gets the largest FORM size the framework reads and an SSND size that reaches the
// file's end or past that FORM size, and, when soundDataBytes is given, the size in
// bytes of the whole sample frames that both the header and the file hold there; the
// reader's length must then be taken from that. soundDataBytes is left alone otherwise.
bool findAiffFixes (const juce::File& file, HeaderFixes& fixes, int64_t* soundDataBytes = nullptr);
} // namespace evenset
