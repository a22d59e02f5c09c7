#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>

namespace evenset
{
// The real number of samples in a FLAC file, found from the frame headers in its
// last 128 KiB without decoding audio: the end of the last frame that has a
// consistent predecessor. -1 when the file isn't a FLAC file this can read or no
// consistent pair of frames is found.
int64_t scanFlacLength (const juce::File& file);
int64_t scanFlacLength (juce::InputStream& stream);

// The CRC-8 that closes a FLAC frame header: polynomial x^8 + x^2 + x + 1, initial
// value 0, most significant bit first, no final inversion.
uint8_t flacHeaderCrc8 (const uint8_t* data, size_t size);
} // namespace evenset
