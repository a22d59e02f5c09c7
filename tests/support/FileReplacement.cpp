/*
 * Replaces a file with another file's bytes, either by cp straight onto it or by cp to an
 * incoming- sibling followed by std::rename. It then checks the inode number from stat: copying
 * must keep the number and renaming must change it. Every failure is reported through GoogleTest's
 * ADD_FAILURE and returns false.
 */
#include "support/FileReplacement.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

namespace evenset::fixtures
{
namespace
{
ino_t fileNumber (const juce::File& file)
{
    struct stat info {};
    // Gives 0 when stat fails.
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : 0;
}
} // namespace

const char* describe (Replacement how)
{
    return how == Replacement::copiedOver ? "copied over" : "renamed over";
}

bool replaceFile (const juce::File& file, const juce::File& other, Replacement how)
{
    const auto numberBefore = fileNumber (file);
    // Copying onto the file itself keeps its inode. Renaming needs the copy placed somewhere else
    // first, here in the same folder.
    const auto incoming = how == Replacement::copiedOver ? file : file.getSiblingFile ("incoming-" + file.getFileName());

    const auto copy = runTool ({ "cp", other.getFullPathName(), incoming.getFullPathName() });
    if (! copy.ok())
    {
        ADD_FAILURE() << "cp failed: " << copy.output;
        return false;
    }
    if (how == Replacement::renamedOver
        && std::rename (incoming.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
    {
        ADD_FAILURE() << "the rename failed";
        return false;
    }

    const bool sameNumber = fileNumber (file) == numberBefore;
    if (sameNumber != (how == Replacement::copiedOver))
    {
        ADD_FAILURE() << describe (how) << ": the file number " << (sameNumber ? "stayed" : "changed");
        return false;
    }
    return true;
}
} // namespace evenset::fixtures
