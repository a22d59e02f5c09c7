#pragma once

// A folder seen through a file system in user space (FUSE), as a network share or an
// sshfs mount is: bindfs shows a folder of the test's at another path while the object
// lives. Such a file system makes no file without a name (O_TMPFILE).

#include <juce_core/juce_core.h>

namespace evenset::fixtures
{
class FuseMount
{
public:
    // Mounts source at mountPoint (made if missing); isMounted says whether it worked.
    FuseMount (const juce::File& source, const juce::File& mountPoint);

    // Unmounts; bindfs then ends by itself.
    ~FuseMount();

    bool isMounted() const { return mounted; }

    // What went wrong when it is not mounted.
    const juce::String& problem() const { return why; }

    const juce::File& folder() const { return point; }

private:
    juce::File point;
    bool mounted = false;
    juce::String why;
};
} // namespace evenset::fixtures
