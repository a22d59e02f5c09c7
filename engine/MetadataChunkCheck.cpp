#include "engine/MetadataChunkCheck.h"
#include "engine/HeaderFixStream.h"

#include <algorithm>
#include <functional>

namespace evenset
{
namespace
{
// The chunk walk stops after this many chunks; a real recording has a handful.
constexpr int maxChunks = 100000;

// An XML metadata chunk larger than this is refused rather than read for checking.
constexpr int64_t maxXmlChunkBytes = (int64_t) 64 << 20;

bool isOneOf (const char* id, std::initializer_list<const char*> names)
{
    for (auto* name : names)
        if (std::memcmp (id, name, 4) == 0)
            return true;
    return false;
}

enum class Verdict { next, fits, refuse };

// Walks the chunks of a RIFF/RF64 or FORM file from offset 12, asking `check` about each
// (its id, offset, declared size and the bytes the file has left after its header, with
// the stream at its body). `check` may set the length the reader skips for the body
// where that is not the declared size. A file of another kind fits.
using ChunkCheck = std::function<Verdict (juce::InputStream&, const char* id, int64_t offset, uint32_t size,
                                          int64_t left, uint64_t& bodyLength)>;

bool walkChunks (const juce::File& file, const HeaderFixes& fixes, std::initializer_list<const char*> kinds,
                 bool bigEndian, const ChunkCheck& check)
{
    auto fileStream = std::make_unique<juce::FileInputStream> (file);
    if (! fileStream->openedOk())
        return true;
    HeaderFixStream in (std::move (fileStream), fixes);

    const int64_t fileSize = in.getTotalLength();
    char kind[4] = {};
    if (in.read (kind, 4) != 4 || ! isOneOf (kind, kinds))
        return true;

    int64_t position = 12;
    for (int chunk = 0; chunk < maxChunks && position + 8 <= fileSize; ++chunk)
    {
        in.setPosition (position);
        char id[4] = {};
        in.read (id, 4);
        const auto size = (uint32_t) (bigEndian ? in.readIntBigEndian() : in.readInt());
        uint64_t bodyLength = size;

        switch (check (in, id, position, size, fileSize - position - 8, bodyLength))
        {
            case Verdict::fits: return true;
            case Verdict::refuse: return false;
            case Verdict::next: break;
        }
        if (bodyLength > (uint64_t) fileSize)
            break;
        position += 8 + (int64_t) bodyLength + (int64_t) (bodyLength & 1);
    }
    return true;
}
} // namespace

bool wavMetadataChunksFit (const juce::File& file, const HeaderFixes& fixes)
{
    // An RF64 file's "ds64" chunk, first after the header, gives the length of its sound
    // data; the reader skips that much of a "data" chunk and reads the chunks after it.
    int64_t rf64DataLength = 0;

    return walkChunks (file, fixes, { "RIFF", "RF64" }, false, [&] (juce::InputStream& in, const char* id, int64_t offset,
                                                              uint32_t size, int64_t left, uint64_t& bodyLength) {
        // The reader allocates what these claim, or (LIST) walks the claimed length
        // eight bytes at a time past the end of the file.
        if (isOneOf (id, { "bext", "smpl", "inst", "INST", "cue ", "LIST" }) && (int64_t) size > left)
            return Verdict::refuse;

        // The reader parses these as XML, and its parser reads past the end of text that
        // is not valid UTF-8.
        if (isOneOf (id, { "iXML", "axml" }))
        {
            const auto length = std::min<int64_t> (size, std::max<int64_t> (left, 0));
            if (length > maxXmlChunkBytes)
                return Verdict::refuse;
            juce::MemoryBlock text;
            in.readIntoMemoryBlock (text, (ssize_t) length);
            if (! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (text.getData()), (int) text.getSize()))
                return Verdict::refuse;
        }

        if (isOneOf (id, { "ds64" }) && offset == 12 && size >= 28)
        {
            in.skipNextBytes (8);
            rf64DataLength = in.readInt64();
        }

        // Past the sound data the reader goes on with the next chunk, unless that lies
        // beyond the end of the file.
        if (isOneOf (id, { "data" }))
        {
            if (rf64DataLength > 0)
                bodyLength = (uint64_t) rf64DataLength;
            if (bodyLength > (uint64_t) std::max<int64_t> (left, 0))
                return Verdict::fits;
        }

        return Verdict::next;
    });
}

bool aiffMetadataChunksFit (const juce::File& file, const HeaderFixes& fixes)
{
    return walkChunks (file, fixes, { "FORM" }, true, [] (juce::InputStream& in, const char* id, int64_t, uint32_t size,
                                                    int64_t left, uint64_t&) {
        if (isOneOf (id, { "INST", "MARK", "COMT" }) && (int64_t) size > left)
            return Verdict::refuse;

        // The count takes 2 bytes (the reader takes it from whatever follows when the
        // chunk is shorter), and each marker and each note at least 8 more.
        if (isOneOf (id, { "MARK", "COMT" }))
            if (size < 2 || 2 + 8 * (int64_t) (uint16_t) in.readShortBigEndian() > (int64_t) size)
                return Verdict::refuse;

        if (isOneOf (id, { "SSND" }) && (int64_t) size > left)
            return Verdict::fits;

        return Verdict::next;
    });
}
} // namespace evenset
