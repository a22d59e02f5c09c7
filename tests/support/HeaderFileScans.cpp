/*
 * Opens a file as a stream and runs the engine's WAV or AIFF header scan over a chunk reader on
 * it. It hands back the scan's patches, and it writes the sound data's byte count only when the
 * scan reports a positive one.
 */
#include "support/HeaderFileScans.h"

#include "engine/ChunkReader.h"

namespace evenset
{
HeaderFixes findWavFixes (const juce::File& file, int64_t* soundDataBytes)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    // Apart from which scan runs, this flag is the only thing that differs from the AIFF reader
    // below.
    ChunkReader chunks (in, false);
    auto scan = scanWavHeader (chunks);
    if (soundDataBytes != nullptr && scan.oversizedSoundDataBytes > 0)
        *soundDataBytes = scan.oversizedSoundDataBytes;
    return std::move (scan.fixes);
}

bool findAiffFixes (const juce::File& file, HeaderFixes& fixes, int64_t* soundDataBytes)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;
    ChunkReader chunks (in, true);
    HeaderScan scan;
    const bool accepted = scanAiffHeader (chunks, scan);
    // Patches are merged into the caller's map, and each one overwrites any byte already set at
    // the same offset.
    for (const auto& [offset, byte] : scan.fixes)
        fixes[offset] = byte;
    if (soundDataBytes != nullptr && scan.oversizedSoundDataBytes > 0)
        *soundDataBytes = scan.oversizedSoundDataBytes;
    return accepted;
}
} // namespace evenset
