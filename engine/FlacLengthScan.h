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

// A metadata block's body: its offset in the file and its length; -1 when there is none.
struct FlacBlock
{
    int64_t body = -1;
    int64_t length = 0;
};

// Where the first frame of the FLAC stream whose marker "fLaC" lies at `marker` begins:
// after its metadata blocks, or after the 1000th of them. -1 when a block header can't
// be read. Where `seekTable` is given, it is set to the stream's SEEKTABLE block.
int64_t flacFirstFrameOffset (juce::InputStream& stream, int64_t marker, FlacBlock* seekTable = nullptr);

// What the frame headers of one FLAC stream share: whether every block but the last
// has one size (the STREAMINFO's smallest and largest block sizes are equal), that
// size, and the first frame header's third and fourth bytes (sample rate and sample
// size codes); and where the first frame begins.
struct FlacFrameShape
{
    bool fixed = false;
    uint64_t blockSize = 0;
    uint8_t byte2 = 0;
    uint8_t byte3 = 0;
    int64_t firstFrame = -1;
};

// The shape of the stream whose marker lies at `marker`; false when it doesn't begin
// with a STREAMINFO block, a metadata block header can't be read or no frame sync lies
// where the first frame should begin.
bool readFlacFrameShape (juce::InputStream& stream, int64_t marker, FlacFrameShape& shape);

// A frame header: its coded number, its first sample (number x block size for a fixed
// block size, the number itself otherwise) and its block size.
struct FlacFrameHeader
{
    uint64_t number = 0;
    uint64_t firstSample = 0;
    uint32_t blockSize = 0;
};

// Whether a plausible frame header of a stream of that shape lies at `h` (its sync, its
// blocking strategy, rate and sample size codes and its CRC-8); `end` bounds the bytes
// that may be read.
bool parseFlacFrameHeader (const uint8_t* h, const uint8_t* end, const FlacFrameShape& shape, FlacFrameHeader& frame);

// The CRC-8 that closes a FLAC frame header: polynomial x^8 + x^2 + x + 1, initial
// value 0, most significant bit first, no final inversion.
uint8_t flacHeaderCrc8 (const uint8_t* data, size_t size);
} // namespace evenset
