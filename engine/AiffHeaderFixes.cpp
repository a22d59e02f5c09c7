#include "engine/ChunkReader.h"
#include "engine/HeaderFixes.h"

namespace evenset
{
namespace
{
constexpr int64_t walkLimit = 64 * 1024 * 1024;

// The framework reads the FORM size and the frame count as signed 32-bit numbers.
constexpr int64_t largestSignedSize = 0x7FFFFFFF;

// Whether a frame of the file takes channels x bits / 8 bytes, as the framework's reader
// takes it: uncompressed samples of whole bytes, in an AIFF or in an AIFF-C whose
// compression type is one the reader reads (a COMM chunk of 18 bytes has none).
bool frameBytesAreKnown (ChunkReader& chunks, const ChunkReader::Chunk& comm, int channels, int bits)
{
    if (channels <= 0 || bits <= 0 || bits % 8 != 0)
        return false;
    if (comm.size <= 18)
        return true;
    for (const auto* type : { "NONE", "twos", "sowt", "fl32", "FL32" })
        if (chunks.readId (comm.body() + 18, type))
            return true;
    return false;
}
} // namespace

bool scanAiffHeader (ChunkReader& chunks, HeaderScan& scan)
{
    const int64_t fileSize = chunks.fileSize();
    auto& fixes = scan.fixes;

    if (! chunks.readId (0, "FORM"))
        return false;
    const auto formSize = chunks.read32 (4);
    if (! chunks.readId (8, "AIFF") && ! chunks.readId (8, "AIFC"))
        return false;

    bool hasComm = false;
    int64_t commBody = -1;
    uint32_t frames = 0;
    int64_t bytesPerFrame = 0;
    bool frameBytesKnown = false;

    ChunkReader::Chunk chunk;
    for (int64_t position = 12;;)
    {
        if (position >= walkLimit || ! chunks.chunkAt (position, chunk))
            return false;
        const auto size = chunk.size;
        const int64_t remaining = chunk.left;

        if (chunk.is ("COMM"))
        {
            if (size < 18 || size > remaining)
                return false;
            hasComm = true;
            commBody = chunk.body();
            const auto channels = chunks.read16 (commBody);
            frames = chunks.read32 (commBody + 2);
            const auto bits = chunks.read16 (commBody + 6);
            bytesPerFrame = (int64_t) channels * bits / 8;
            frameBytesKnown = frameBytesAreKnown (chunks, chunk, channels, bits);
        }
        else if (chunk.is ("SSND"))
        {
            if (! hasComm || remaining < 8)
                return false;

            // The sound data runs to the file's end when the chunk runs past it, and to
            // the chunk's end when its size fits the file; in a file too large for the
            // size field (over 4 GiB after the chunk header) it may have wrapped round,
            // so the sound's end is not known there.
            const bool pastTheEnd = size > remaining;
            const bool sizeFits = ! pastTheEnd && remaining <= (int64_t) 0xFFFFFFFF;
            const auto soundOffset = chunks.read32 (chunk.body());
            const int64_t framesHeld = bytesPerFrame > 0 ? ((sizeFits ? size : remaining) - soundOffset - 8) / bytesPerFrame : 0;
            auto framesKept = (int64_t) frames;

            if (pastTheEnd)
                addFixBigEndian32 (fixes, position + 4, (uint64_t) remaining);

            // The frame count becomes the frames the sound data holds: fewer when the
            // file ends before the counted frames, and more when the count is short of
            // the frames of a chunk whose size fits the file (where a frame's size in
            // bytes is known).
            if ((pastTheEnd && framesHeld < frames) || (sizeFits && frameBytesKnown && framesHeld > frames))
            {
                framesKept = juce::jmax ((int64_t) 0, framesHeld);
                addFixBigEndian32 (fixes, commBody + 2, (uint64_t) framesKept);
            }

            if (formSize + (int64_t) 8 != fileSize && formSize + (int64_t) 9 != fileSize)
                addFixBigEndian32 (fixes, 4, (uint64_t) (fileSize - 8));

            // Above 2 GiB the framework can't read the sizes, right or repaired: give
            // it the largest FORM size it reads, an SSND chunk that reaches past that
            // (so its chunk walk ends there rather than stepping through the sound),
            // and the real sound data size beside them.
            if (fileSize - 8 > largestSignedSize)
            {
                addFixBigEndian32 (fixes, 4, (uint64_t) largestSignedSize);
                addFixBigEndian32 (fixes, position + 4, (uint64_t) juce::jmin (remaining, (int64_t) 0xFFFFFFFE));
                scan.oversizedSoundDataBytes = juce::jmin (framesKept, juce::jmax ((int64_t) 0, framesHeld)) * bytesPerFrame;
            }
            return true;
        }
        else if (size > remaining)
        {
            return false;
        }

        position = chunk.body() + size + (size & 1);
    }
}
} // namespace evenset
