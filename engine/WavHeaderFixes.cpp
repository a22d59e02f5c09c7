#include "engine/HeaderFixes.h"

namespace evenset
{
namespace
{
constexpr int64_t walkLimit = 64 * 1024 * 1024;
constexpr uint64_t largest32BitSize = 0xFFFFFFFE;

// A size for a 32-bit field: itself when it fits, else the largest size the field holds.
uint64_t fit32 (uint64_t size)
{
    return size > 0xFFFFFFFF ? largest32BitSize : size;
}

uint32_t chunkId (const char* name)
{
    return juce::ByteOrder::littleEndianInt (name);
}

// Where the walk stood when it met the "data" chunk.
struct WavHeader
{
    bool isRf64 = false;
    uint32_t riffSize = 0;
    bool hasDs64 = false;
    int64_t ds64Body = 0;
    uint64_t ds64RiffSize = 0;
    uint64_t ds64DataSize = 0;
    uint32_t blockAlign = 0;
    int64_t dataOffset = 0;
    uint32_t dataSize = 0;
};

HeaderFixes dataFixes (const WavHeader& h, int64_t fileSize, int64_t* soundDataBytes)
{
    HeaderFixes fixes;
    const auto available = (uint64_t) (fileSize - h.dataOffset - 8);
    const auto riffSizeWanted = (uint64_t) (fileSize - 8);

    uint64_t size = h.isRf64 ? (h.hasDs64 ? h.ds64DataSize : 0) : h.dataSize;
    const bool bad = size == 0 || size == 0xFFFFFFFF || size > available;
    if (bad)
        size = available;
    if (h.blockAlign > 0)
        size -= size % h.blockAlign;

    if (! bad && h.dataSize <= available)
    {
        if (h.isRf64)
            return fixes;
        // One missing final pad byte is tolerated.
        if (h.riffSize != 0 && (uint64_t) h.riffSize + 8 <= (uint64_t) fileSize + 1)
            return fixes;
        addFixLittleEndian32 (fixes, 4, fit32 (riffSizeWanted));
        return fixes;
    }

    if (h.isRf64)
    {
        if (h.hasDs64)
        {
            addFixLittleEndian64 (fixes, h.ds64Body + 8, size);
            if (h.ds64RiffSize == 0 || h.ds64RiffSize > (uint64_t) fileSize - 7)
                addFixLittleEndian64 (fixes, h.ds64Body, riffSizeWanted);
        }
        addFixLittleEndian32 (fixes, h.dataOffset + 4, size >= 0xFFFFFFFF ? largest32BitSize : size);
        return fixes;
    }

    // A plain RIFF file above 4 GiB can't state its sizes: give the reader the
    // largest ones the fields hold and the real sound data size beside them.
    addFixLittleEndian32 (fixes, h.dataOffset + 4, fit32 (size));
    if (size > 0xFFFFFFFF && soundDataBytes != nullptr)
        *soundDataBytes = (int64_t) size;
    addFixLittleEndian32 (fixes, 4, fit32 (riffSizeWanted));
    return fixes;
}
} // namespace

HeaderFixes findWavFixes (const juce::File& file, int64_t* soundDataBytes)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};

    const int64_t fileSize = file.getSize();
    WavHeader h;

    const auto kind = (uint32_t) in.readInt();
    if (kind != chunkId ("RIFF") && kind != chunkId ("RF64"))
        return {};
    h.isRf64 = kind == chunkId ("RF64");
    h.riffSize = (uint32_t) in.readInt();
    if ((uint32_t) in.readInt() != chunkId ("WAVE"))
        return {};

    int64_t position = 12;
    if (position + 8 > fileSize)
        return {};

    while (position < walkLimit)
    {
        in.setPosition (position);
        const auto id = (uint32_t) in.readInt();
        const auto size = (uint32_t) in.readInt();

        if (id == chunkId ("ds64"))
        {
            h.hasDs64 = true;
            h.ds64Body = position + 8;
            h.ds64RiffSize = (uint64_t) in.readInt64();
            h.ds64DataSize = (uint64_t) in.readInt64();
        }
        else if (id == chunkId ("fmt "))
        {
            in.skipNextBytes (12);
            h.blockAlign = (uint16_t) in.readShort();
        }
        else if (id == chunkId ("data"))
        {
            h.dataOffset = position;
            h.dataSize = size;
            return dataFixes (h, fileSize, soundDataBytes);
        }

        if (size == 0xFFFFFFFF)
            return {};
        position += 8 + (int64_t) size + (size & 1);
        if (position + 8 > fileSize)
            return {};
    }
    return {};
}
} // namespace evenset
