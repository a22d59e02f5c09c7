#pragma once

#include "engine/HeaderFixes.h"

#include <juce_core/juce_core.h>
#include <cstdint>

namespace evenset
{
// Reads the chunk headers and header fields of a RIFF/RF64 (little-endian) or FORM
// (big-endian) file from a stream, optionally as seen through header patches. Every
// scan of a WAV or AIFF header walks the file with one of these. A value that can't be
// read in full counts as 0.
class ChunkReader
{
public:
    struct Chunk
    {
        char id[4] {};
        uint32_t size = 0;
        int64_t offset = 0; // of the chunk header
        int64_t left = 0;   // bytes of the file after the chunk header

        bool is (const char* name) const { return std::memcmp (id, name, 4) == 0; }
        int64_t body() const { return offset + 8; }
    };

    ChunkReader (juce::InputStream& stream, bool bigEndian, const HeaderFixes* fixes = nullptr);

    int64_t fileSize() const { return size; }

    // The chunk header at `offset`; false when fewer than 8 bytes of the file lie there.
    bool chunkAt (int64_t offset, Chunk& chunk);

    // Fields in the file's byte order (the 64-bit one is RF64's, always little-endian).
    uint16_t read16 (int64_t offset);
    uint32_t read32 (int64_t offset);
    uint64_t read64LittleEndian (int64_t offset);
    bool readId (int64_t offset, const char* name);

    // Up to `count` bytes at `offset`; the rest of `destination` is zeroed. The count read.
    int read (int64_t offset, void* destination, int count);

private:
    juce::InputStream& in;
    bool bigEndian;
    const HeaderFixes* fixes;
    int64_t size;
};
} // namespace evenset
