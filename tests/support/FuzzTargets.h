#pragma once

// The bodies of the fuzz targets: each writes the input to a file and runs one part of
// opening a recording on it. Shared by the libFuzzer programs (tests/fuzz) and the
// test that replays their corpus.

#include <cstddef>
#include <cstdint>

namespace evenset::fuzz
{
// findWavFixes and findAiffFixes on the bytes, then every byte read through the
// patches they give.
void headerScans (const uint8_t* data, size_t size);

// scanFlacLength on the bytes.
void flacLengthScan (const uint8_t* data, size_t size);

// createReader on the bytes, named by the first byte's choice of extension (wav,
// wave, aiff, aifc, flac, mp3), and a few reads from the reader it gives.
void createReader (const uint8_t* data, size_t size);
} // namespace evenset::fuzz
