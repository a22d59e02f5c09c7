/*
 * Reads a file's identity with stat, which follows links, and compares two identities field by
 * field; an identity that couldn't be read matches nothing, itself included.
 */
#include "engine/FileIdentity.h"

#include <sys/stat.h>

namespace evenset
{
FileIdentity FileIdentity::of (const juce::File& file)
{
    FileIdentity identity;
    struct stat info {};
    // An empty path or a failed stat leaves known false, so the result equals no identity.
    if (file.getFullPathName().isEmpty() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return identity;

    identity.known = true;
    identity.size = (int64_t) info.st_size;
    identity.modifiedSeconds = (int64_t) info.st_mtim.tv_sec;
    identity.modifiedNanoseconds = (int64_t) info.st_mtim.tv_nsec;
    identity.device = (uint64_t) info.st_dev;
    identity.inode = (uint64_t) info.st_ino;
    return identity;
}

bool FileIdentity::operator== (const FileIdentity& other) const
{
    return known && other.known && size == other.size && modifiedSeconds == other.modifiedSeconds
           && modifiedNanoseconds == other.modifiedNanoseconds && device == other.device && inode == other.inode;
}
} // namespace evenset
