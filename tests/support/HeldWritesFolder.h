#pragma once

// A folder whose writes can be held as on a network home that stopped answering: a FUSE
// file system (tests/support/held_writes_folder.py, on python3-fusepy) mounted over the
// folder, every operation passed through to another one. While writes are held, each
// write() waits in the kernel until they are released, or fails once its process is
// being killed (as on a network file system whose waits are killable).

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <string>

namespace evenset::fixtures
{
class HeldWritesFolder
{
public:
    // Mounts a folder passed through to backing on mountPoint (both made when missing),
    // and waits for it to be there.
    HeldWritesFolder (const juce::File& backing, const juce::File& mountPoint);

    // Releases the writes, unmounts the folder and waits for its file system to end.
    ~HeldWritesFolder();

    bool isMounted() const { return mounted; }

    // What the file system said when it could not be mounted (no /dev/fuse, not root,
    // python3-fusepy missing).
    juce::String whyNotMounted() const { return said; }

    // Every write() from now on waits; returns once the file system holds them.
    bool hold();
    void release();

    // Waits for a write() that is held; its path inside the folder, empty when none came
    // within the time.
    juce::String waitForHeldWrite (int timeoutMs);

private:
    bool send (const char* command);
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
