#pragma once

#include <juce_core/juce_core.h>
#include <memory>

namespace evenset
{
// The file an export writes before it replaces its target. It is made in the target's
// folder without a name (O_TMPFILE), so a process that ends before the export is
// complete (killed, crashed, or the power cut) leaves nothing of it behind: the file
// system frees an unnamed file when its last descriptor closes, or when it mounts again.
// Only the complete file gets a name beside the target, for the rename that replaces
// the target. Where the folder's file system makes no unnamed files (FUSE, network
// shares), the file has its temporary name from the start. That name is hidden and has
// no audio extension (".Night.wav.partial-1a2b3c4d" for Night.wav): a file that an
// export killed there leaves behind is not taken for a recording.
class TemporaryExportFile
{
public:
    // Opens a new file for writing beside target; null when the folder takes none.
    static std::unique_ptr<TemporaryExportFile> open (const juce::File& target);

    // Closes the file: one without a name is freed, a named one still there deleted.
    ~TemporaryExportFile();

    // The open file, for writing; it stays open as long as this object lives.
    int descriptor() const { return fd; }

    // True while the file has no name in the folder.
    bool isUnnamed() const { return unnamed; }

    // Gives the file its temporary name beside the target (a name no file has), unless
    // it has one already. False when the file system refuses the name.
    bool giveName();

    // The temporary name that the file has, or gets from giveName.
    const juce::TemporaryFile& temporary() const { return *name; }

private:
    TemporaryExportFile (int descriptor, bool isUnnamed, std::unique_ptr<juce::TemporaryFile> temporaryName);

    int fd;
    bool unnamed;
    std::unique_ptr<juce::TemporaryFile> name;
};
} // namespace evenset
