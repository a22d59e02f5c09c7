#pragma once

// A folder whose writes, reads or lookups can be held as on a network share that stopped
// answering: a FUSE file system (tests/support/holding_folder.py, on python3-fusepy)
// mounted over the folder, every operation passed through to another one. While writes
// (reads, lookups) are held, each write() (read(), stat()) that reaches the file system
// waits in the kernel until they are released, or fails once its process is being killed (as on a
// network file system whose waits are killable).

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <string>

namespace evenset::fixtures
{
class HoldingFolder
{
public:
    // Mounts a folder passed through to backing on mountPoint (both made when missing),
    // and waits for it to be there.
    HoldingFolder (const juce::File& backing, const juce::File& mountPoint);

    // Releases what it holds, unmounts the folder and waits for its file system to end.
    ~HoldingFolder();

    bool isMounted() const { return mounted; }

    // What the file system said when it could not be mounted (no /dev/fuse, not root,
    // python3-fusepy missing).
    juce::String whyNotMounted() const { return said; }

    // Every write() (read(), stat()) from now on waits; returns once the file system
    // holds them.
    bool holdWrites();
    bool holdReads();
    bool holdLookups();
    // Lets every held write() and read() go on, and holds no more.
    void release();

    // Waits for a write() (read()) that is held; its path inside the folder, empty when
    // none came within the time.
    juce::String waitForHeldWrite (int timeoutMs);
    juce::String waitForHeldRead (int timeoutMs);
    juce::String waitForHeldLookup (int timeoutMs);

private:
    bool send (const char* command);
    bool hold (const char* kind);
    juce::String waitForHeld (const char* kind, int timeoutMs);
    // The next line the file system writes, without its end; false when none came
    // within the time.
    bool readLine (int timeoutMs, juce::String& line);

    juce::File mountPoint;
    pid_t pid = -1;
    int commands = -1, answers = -1;
    std::string unread;
    bool mounted = false;
    juce::String said;
};
} // namespace evenset::fixtures
