#pragma once

// Paths named like recordings that lead to no regular file, and a regular file whose
// opening blocks in the kernel: what a program meets when a user hands it something
// that is not a recording, or a file on a file system that does not answer.

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <vector>

namespace evenset::fixtures
{
struct SpecialFile
{
    const char* kind;
    juce::File file;
};

// Made in the folder, each named with the .wav extension: a FIFO (opening it for reading
// waits for a writer), a Unix-domain socket, a character device like /dev/zero (where
// the system lets this process make one: as root) and a link to /dev/zero.
std::vector<SpecialFile> makeSpecialFiles (const juce::File& folder);

// A regular file that nobody else can open for now: a child process holds a write
// lease on it, so the kernel holds every open of it by another process in open() until
// the lease is broken, which the holder never does; the kernel breaks it by itself after
// /proc/sys/fs/lease-break-time (45 s by default). A job stuck on such a file is stuck
// in a system call, as on a network file system that stopped answering. The lease goes
// with this object (or release()), and the held opens go on.
class BlockedFile
{
public:
    explicit BlockedFile (const juce::File& file);
    ~BlockedFile();

    // Whether the lease was taken (the file system supports leases: ext4, tmpfs).
    bool isHeld() const { return held; }

    // Waits until an open of the file is held up (the kernel tells the holder); true
    // once one is.
    bool waitForBlockedOpen (int timeoutMs);

    // Ends the holder: opens held up go on.
    void release();

private:
    pid_t holder = -1;
    int fromHolder = -1;
    bool held = false;
};
} // namespace evenset::fixtures
