#include "engine/MetadataChunkCheck.h"
#include "engine/ChunkReader.h"

#include <algorithm>

namespace evenset
{
namespace
{
// The walk stops after this many chunks; a real recording has a handful.
constexpr int maxChunks = 100000;

// An XML metadata chunk larger than this is refused rather than read for checking.
constexpr int64_t maxXmlChunkBytes = (int64_t) 64 << 20;

bool isOneOf (const ChunkReader::Chunk& chunk, std::initializer_list<const char*> names)
{
    return std::any_of (names.begin(), names.end(), [&] (const char* name) { return chunk.is (name); });
}

// A chunk that the reader loads whole and that claims more than the file has left.
// After the sound data it is taken to end at the file's end, unless it claims more than
// the whole file; anywhere else the file is refused. False refuses.
bool cutAtTheEnd (ChunkReader::Chunk& chunk, bool afterSoundData, int64_t fileSize, bool bigEndian, HeaderFixes& fixes)
{
    if ((int64_t) chunk.size <= chunk.left)
        return true;
    if (! afterSoundData || (int64_t) chunk.size > fileSize)
        return false;
    chunk.size = (uint32_t) chunk.left;
    if (bigEndian)
        addFixBigEndian32 (fixes, chunk.offset + 4, chunk.size);
    else
        addFixLittleEndian32 (fixes, chunk.offset + 4, chunk.size);
    return true;
}

bool isUtf8Text (ChunkReader& chunks, const ChunkReader::Chunk& chunk)
{
    const auto length = std::min<int64_t> (chunk.size, chunk.left);
    if (length > maxXmlChunkBytes)
        return false;
    juce::HeapBlock<char> text ((size_t) length + 1);
    chunks.read (chunk.body(), text, (int) length);
    return juce::CharPointer_UTF8::isValidString (text, (int) length);
}
} // namespace

bool wavMetadataChunksFit (juce::InputStream& stream, HeaderFixes& fixes, SampleFrames* frames)
{
    SampleFrames found;
    ChunkReader chunks (stream, false, &fixes);
    const auto fileSize = chunks.fileSize();

    // Where the reader stops: the end that the RIFF size gives, or an RF64 file's
    // "ds64" chunk, first after the header, which also gives the length of the sound
    // data that the reader skips to reach the chunks after it.
    uint64_t end = 0, rf64DataLength = 0;
    int64_t position = 12;
    ChunkReader::Chunk chunk;
    if (chunks.readId (0, "RIFF"))
    {
        end = (uint64_t) chunks.read32 (4) + 8;
    }
    else if (chunks.readId (0, "RF64"))
    {
        if (! chunks.chunkAt (12, chunk) || ! chunk.is ("ds64") || chunk.size < 28)
            return true;
        end = chunks.read64LittleEndian (chunk.body()) + 8;
        rf64DataLength = chunks.read64LittleEndian (chunk.body() + 8);
        position = chunk.body() + chunk.size + (chunk.size & 1);
    }
    if (end == 0 || ! chunks.readId (8, "WAVE"))
        return true;

    bool afterSoundData = false;
    int n = 0;
    for (; n < maxChunks && (uint64_t) position < end && chunks.chunkAt (position, chunk); ++n)
    {
        uint64_t bodyLength = chunk.size;

        if (chunk.is ("data"))
        {
            if (rf64DataLength > 0)
                bodyLength = rf64DataLength;
            afterSoundData = true;
            found.offset = chunk.body();
        }
        // The reader allocates what these claim, or (LIST) walks the claimed length
        // eight bytes at a time past the end of the file.
        else if (isOneOf (chunk, { "bext", "smpl", "inst", "INST", "cue ", "LIST" }))
        {
            if (! cutAtTheEnd (chunk, afterSoundData, fileSize, false, fixes))
                return false;
            bodyLength = chunk.size;
        }
        // The reader parses these as XML, and its parser reads past the end of text that
        // is not valid UTF-8.
        else if (isOneOf (chunk, { "iXML", "axml" }))
        {
            if (! isUtf8Text (chunks, chunk))
                return false;
        }
        else if (chunk.size == 0 && ! isOneOf (chunk, { "fmt ", "acid", "Trkn" }))
        {
            break; // the reader stops at an empty chunk it doesn't know
        }

        position = chunk.body() + (int64_t) std::min<uint64_t> (bodyLength + (bodyLength & 1), (uint64_t) fileSize);
    }
    if (frames != nullptr && n < maxChunks)
        *frames = found;
    return true;
}

bool aiffMetadataChunksFit (juce::InputStream& stream, HeaderFixes& fixes, SampleFrames* frames)
{
    SampleFrames found;
    found.littleEndian = false;
    ChunkReader chunks (stream, true, &fixes);
    const auto fileSize = chunks.fileSize();
    if (! chunks.readId (0, "FORM") || (! chunks.readId (8, "AIFF") && ! chunks.readId (8, "AIFC")))
        return true;
    // The reader takes the FORM size as a signed number.
    const int64_t end = 8 + (int64_t) (int32_t) chunks.read32 (4);

    bool afterSoundData = false;
    ChunkReader::Chunk chunk;
    int n = 0;
    for (int64_t position = 12; n < maxChunks && position < end && chunks.chunkAt (position, chunk); ++n)
    {
        // The reader takes the byte order from an AIFF-C's compression type, and finds
        // the first frame after the SSND chunk's offset field (signed) and block size.
        if (chunk.is ("COMM"))
            found.littleEndian = chunk.size > 18 && chunks.readId (chunk.body() + 18, "sowt");
        if (chunk.is ("SSND"))
            found.offset = chunk.body() + 8 + (int32_t) chunks.read32 (chunk.body());

        if (isOneOf (chunk, { "INST", "MARK", "COMT" }) && ! cutAtTheEnd (chunk, afterSoundData, fileSize, true, fixes))
            return false;

        // The count takes 2 bytes (the reader takes it from whatever follows when the
        // chunk is shorter; at the end of the file it reads 0), and each marker and each
        // note at least 8 more.
        if (isOneOf (chunk, { "MARK", "COMT" }))
        {
            if (chunk.size < 2 && chunk.left >= 2)
                return false;
            if (chunk.size >= 2 && 2 + 8 * (int64_t) chunks.read16 (chunk.body()) > (int64_t) chunk.size)
                return false;
        }

        afterSoundData = afterSoundData || chunk.is ("SSND");
        const int64_t chunkEnd = chunk.body() + chunk.size;
        position = chunkEnd + (chunkEnd & 1);
    }
    if (frames != nullptr && n < maxChunks)
        *frames = found;
    return true;
}
} // namespace evenset
