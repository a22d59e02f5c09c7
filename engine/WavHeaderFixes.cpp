#include "engine/ChunkReader.h"
#include "engine/HeaderFixes.h"

namespace evenset
{
namespace
{
constexpr int64_t walkLimit = 64 * 1024 * 1024;
constexpr uint64_t largest32BitSize = 0xFFFFFFFE;
constexpr uint64_t fourGiB = (uint64_t) 1 << 32;

// A size for a 32-bit field: itself when it fits, else the largest size the field holds.
uint64_t fit32 (uint64_t size)
{
    return size > 0xFFFFFFFF ? largest32BitSize : size;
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

// A plain RIFF file above 4 GiB whose writer let the data size wrap round: the bytes
// after the claimed end of the sound data are a whole number of 4 GiB steps, give or
// take a final partial frame (or pad byte), so the sound data is the last chunk and
// reaches the file's end.
bool sizeWrappedRound (const WavHeader& h, uint64_t available)
{
    if (h.isRf64 || available < fourGiB || h.dataSize > available)
        return false;
    const auto beyond = available - h.dataSize;
    return beyond >= fourGiB && beyond % fourGiB < std::max<uint64_t> (h.blockAlign, 2);
}

HeaderScan dataFixes (const WavHeader& h, int64_t fileSize)
{
    HeaderScan scan;
    auto& fixes = scan.fixes;
    const auto available = (uint64_t) (fileSize - h.dataOffset - 8);
    const auto riffSizeWanted = (uint64_t) (fileSize - 8);

    uint64_t size = h.isRf64 ? (h.hasDs64 ? h.ds64DataSize : 0) : h.dataSize;
    const bool bad = size == 0 || size == 0xFFFFFFFF || size > available || sizeWrappedRound (h, available);
    if (bad)
        size = available;
    if (h.blockAlign > 0)
        size -= size % h.blockAlign;

    if (! bad && h.dataSize <= available)
    {
        if (h.isRf64)
            return scan;
        // One missing final pad byte is tolerated.
        if (h.riffSize != 0 && (uint64_t) h.riffSize + 8 <= (uint64_t) fileSize + 1)
            return scan;
        addFixLittleEndian32 (fixes, 4, fit32 (riffSizeWanted));
        return scan;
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
        return scan;
    }

    // A plain RIFF file above 4 GiB can't state its sizes: give the reader the
    // largest ones the fields hold and the real sound data size beside them.
    addFixLittleEndian32 (fixes, h.dataOffset + 4, fit32 (size));
    if (size > 0xFFFFFFFF)
        scan.oversizedSoundDataBytes = (int64_t) size;
    addFixLittleEndian32 (fixes, 4, fit32 (riffSizeWanted));
    return scan;
}
} // namespace

HeaderScan scanWavHeader (ChunkReader& chunks)
{
    const int64_t fileSize = chunks.fileSize();
    WavHeader h;

    h.isRf64 = chunks.readId (0, "RF64");
    if (! h.isRf64 && ! chunks.readId (0, "RIFF"))
        return {};
    h.riffSize = chunks.read32 (4);
    if (! chunks.readId (8, "WAVE"))
        return {};

    ChunkReader::Chunk chunk;
    for (int64_t position = 12; position < walkLimit;)
    {
        if (! chunks.chunkAt (position, chunk))
            return {};

        if (chunk.is ("ds64"))
        {
            h.hasDs64 = true;
            h.ds64Body = chunk.body();
            h.ds64RiffSize = chunks.read64LittleEndian (chunk.body());
            h.ds64DataSize = chunks.read64LittleEndian (chunk.body() + 8);
        }
        else if (chunk.is ("fmt "))
        {
            h.blockAlign = chunks.read16 (chunk.body() + 12);
        }
        else if (chunk.is ("data"))
        {
            h.dataOffset = position;
            h.dataSize = chunk.size;
            return dataFixes (h, fileSize);
        }

        if (chunk.size == 0xFFFFFFFF)
            return {};
        position = chunk.body() + chunk.size + (chunk.size & 1);
        if (position + 8 > fileSize)
            return {};
    }
    return {};
}
} // namespace evenset
