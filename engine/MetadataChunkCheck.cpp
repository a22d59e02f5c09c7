#include "engine/MetadataChunkCheck.h"

#include <functional>

namespace evenset
{
namespace
{
// The chunk walk stops after this many chunks; a real recording has a handful.
constexpr int maxChunks = 100000;

bool isOneOf (const char* id, std::initializer_list<const char*> names)
{
    for (auto* name : names)
        if (std::memcmp (id, name, 4) == 0)
            return true;
    return false;
}

enum class Verdict { next, fits, refuse };

// Walks the chunks of a RIFF/RF64 or FORM file from offset 12, asking `check` about each
// (its id, declared size and the bytes the file has left after its header, with the
// stream at its body). A file of another kind fits.
bool walkChunks (const juce::File& file, std::initializer_list<const char*> kinds, bool bigEndian,
                 const std::function<Verdict (juce::InputStream&, const char*, uint32_t, int64_t)>& check)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return true;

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

        switch (check (in, id, size, fileSize - position - 8))
        {
            case Verdict::fits: return true;
            case Verdict::refuse: return false;
            case Verdict::next: break;
        }
        position += 8 + (int64_t) size + (size & 1);
    }
    return true;
}
} // namespace

bool wavMetadataChunksFit (const juce::File& file)
{
    return walkChunks (file, { "RIFF", "RF64" }, false, [] (juce::InputStream&, const char* id, uint32_t size, int64_t left) {
        // The reader allocates what these claim, or (LIST) walks the claimed length
        // eight bytes at a time past the end of the file.
        if (isOneOf (id, { "bext", "smpl", "inst", "INST", "cue ", "LIST" }) && (int64_t) size > left)
            return Verdict::refuse;

        // The sound data of an unfinished or RF64 file reaches the end of the file as
        // far as the reader is concerned: nothing after it is read.
        if (isOneOf (id, { "data" }) && (size == 0 || size == 0xFFFFFFFF || (int64_t) size > left))
            return Verdict::fits;

        return Verdict::next;
    });
}

bool aiffMetadataChunksFit (const juce::File& file)
{
    return walkChunks (file, { "FORM" }, true, [] (juce::InputStream& in, const char* id, uint32_t size, int64_t left) {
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
