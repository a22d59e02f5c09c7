#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>
#include <mutex>
#include <vector>

namespace evenset
{
// Lengths that had to be counted through a whole file (a FLAC stream whose header
// doesn't give its length, the frames an MP3 file really holds), kept for later opens
// of the same file while its size and modification time stay as they were. Any thread
// may use it.
class CountedLengths
{
public:
    // The count kept for the file as it is now, or -1.
    static int64_t find (const juce::File& file, const char* kind);

    // Keeps a count made on the file as it was when `before` was taken.
    struct FileState
    {
        juce::String path;
        int64_t size = 0;
        juce::Time modified;

        bool operator== (const FileState& other) const
        {
            return path == other.path && size == other.size && modified == other.modified;
        }
    };
    static FileState stateOf (const juce::File& file);
    static void remember (const FileState& before, const char* kind, int64_t count);
};
} // namespace evenset
