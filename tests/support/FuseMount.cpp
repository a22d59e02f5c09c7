#include "support/FuseMount.h"
#include "support/AudioFixtures.h"

#include <sys/stat.h>

namespace evenset::fixtures
{
namespace
{
// A mount point lies on another device than the folder it is in.
bool isMountPoint (const juce::File& folder)
{
    struct stat inside {}, parent {};
    return ::stat (folder.getFullPathName().toRawUTF8(), &inside) == 0
           && ::stat (folder.getParentDirectory().getFullPathName().toRawUTF8(), &parent) == 0
           && inside.st_dev != parent.st_dev;
}
} // namespace

FuseMount::FuseMount (const juce::File& source, const juce::File& mountPoint) : point (mountPoint)
{
    if (! juce::File ("/dev/fuse").exists())
    {
        why = "this machine has no /dev/fuse";
        return;
    }
    point.createDirectory();
    // bindfs leaves once the mount is there and serves it from the background.
    const auto run = runTool ({ "bindfs", source.getFullPathName(), point.getFullPathName() }, 30000);
    mounted = run.ok() && isMountPoint (point);
    if (! mounted)
        why = "bindfs (Debian package bindfs) did not mount " + source.getFullPathName() + ": " + run.output;
}

FuseMount::~FuseMount()
{
    if (mounted && ! runTool ({ "fusermount", "-u", point.getFullPathName() }, 30000).ok())
        runTool ({ "umount", "-l", point.getFullPathName() }, 30000);
}
} // namespace evenset::fixtures
