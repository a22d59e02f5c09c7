#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>

namespace evenset
{
// What tells one state of a file on disk from another: its size, its modification time
// to the nanosecond, and the device and file number it lives at. Other bytes copied over
// the file give it a new time (and often a new size); another file renamed into its
// place has another number. A file that can't be looked at has no identity, and no
// identity equals another.
struct FileIdentity
{
    bool known = false;
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    uint64_t device = 0;
    uint64_t inode = 0;

    // The identity of the file the path leads to now, links followed.
    static FileIdentity of (const juce::File& file);

    bool operator== (const FileIdentity& other) const;
    bool operator!= (const FileIdentity& other) const { return ! (*this == other); }
};
} // namespace evenset
