#include "engine/MetadataChunkCheck.h"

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
} // namespace

bool wavMetadataChunksFit (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return true;

    const int64_t fileSize = in.getTotalLength();
    char kind[4] = {};
    if (in.read (kind, 4) != 4 || ! isOneOf (kind, { "RIFF", "RF64" }))
        return true;

    int64_t position = 12;
    for (int chunk = 0; chunk < maxChunks && position + 8 <= fileSize; ++chunk)
    {
        in.setPosition (position);
        char id[4] = {};
        in.read (id, 4);
        const auto size = (uint32_t) in.readInt();
        const int64_t left = fileSize - position - 8;

        if (isOneOf (id, { "bext", "smpl", "inst", "cue " }) && (int64_t) size > left)
            return false;

        // The sound data of an unfinished or RF64 file reaches the end of the file as
        // far as the reader is concerned: nothing after it is read.
        if (isOneOf (id, { "data" }) && (size == 0 || size == 0xFFFFFFFF || (int64_t) size > left))
            return true;

        position += 8 + (int64_t) size + (size & 1);
    }
    return true;
}

bool aiffMetadataChunksFit (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return true;

    const int64_t fileSize = in.getTotalLength();
    char kind[4] = {};
    if (in.read (kind, 4) != 4 || ! isOneOf (kind, { "FORM" }))
        return true;

    int64_t position = 12;
    for (int chunk = 0; chunk < maxChunks && position + 8 <= fileSize; ++chunk)
    {
        in.setPosition (position);
        char id[4] = {};
        in.read (id, 4);
        const auto size = (uint32_t) in.readIntBigEndian();
        const int64_t left = fileSize - position - 8;

        if (isOneOf (id, { "INST", "MARK", "COMT" }) && (int64_t) size > left)
            return false;

        // Each marker and each note takes at least 8 bytes of its chunk.
        if (isOneOf (id, { "MARK", "COMT" }) && size >= 2)
            if (2 + 8 * (int64_t) (uint16_t) in.readShortBigEndian() > (int64_t) size)
                return false;

        if (isOneOf (id, { "SSND" }) && (int64_t) size > left)
            return true;

        position += 8 + (int64_t) size + (size & 1);
    }
    return true;
}
} // namespace evenset
