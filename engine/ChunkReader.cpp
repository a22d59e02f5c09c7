/*
 * Reads raw bytes at absolute offsets, zero-filling whatever lies past the file's end and laying
 * header fixes over what was read. Chunk headers and fields of 2, 4 or 8 bytes are decoded from
 * these reads in the file's byte order, and any short read yields 0 or false.
 */
#include "engine/ChunkReader.h"
#include "engine/HeaderFixStream.h"

#include <cstring>

namespace evenset
{
ChunkReader::ChunkReader (juce::InputStream& stream, bool bigEndianNumbers, const HeaderFixes* patches)
    : in (stream), bigEndian (bigEndianNumbers), fixes (patches), size (std::max<juce::int64> (stream.getTotalLength(), 0))
{
}

int ChunkReader::read (int64_t offset, void* destination, int count)
{
    int got = 0;
    if (offset >= 0 && offset < size && in.setPosition (offset))
        got = std::max (in.read (destination, count), 0);
    std::memset (static_cast<char*> (destination) + got, 0, (size_t) (count - got));
    if (fixes != nullptr)
        overlayFixes (*fixes, offset, destination, got);
    return got;
}

bool ChunkReader::chunkAt (int64_t offset, Chunk& chunk)
{
    uint8_t header[8];
    if (offset < 0 || offset + 8 > size || read (offset, header, 8) != 8)
        return false;
    std::memcpy (chunk.id, header, 4);
    chunk.size = bigEndian ? juce::ByteOrder::bigEndianInt (header + 4) : juce::ByteOrder::littleEndianInt (header + 4);
    chunk.offset = offset;
    // For a chunk at offset 12 in a 100-byte file, 80 bytes follow its header.
    chunk.left = size - offset - 8;
    return true;
}

uint16_t ChunkReader::read16 (int64_t offset)
{
    uint8_t bytes[2];
    if (read (offset, bytes, 2) != 2)
        return 0;
    return bigEndian ? juce::ByteOrder::bigEndianShort (bytes) : juce::ByteOrder::littleEndianShort (bytes);
}

uint32_t ChunkReader::read32 (int64_t offset)
{
    uint8_t bytes[4];
    if (read (offset, bytes, 4) != 4)
        return 0;
    return bigEndian ? juce::ByteOrder::bigEndianInt (bytes) : juce::ByteOrder::littleEndianInt (bytes);
}

uint64_t ChunkReader::read64LittleEndian (int64_t offset)
{
    uint8_t bytes[8];
    if (read (offset, bytes, 8) != 8)
        return 0;
    return juce::ByteOrder::littleEndianInt64 (bytes);
}

bool ChunkReader::readId (int64_t offset, const char* name)
{
    char id[4];
    return read (offset, id, 4) == 4 && std::memcmp (id, name, 4) == 0;
}
} // namespace evenset
