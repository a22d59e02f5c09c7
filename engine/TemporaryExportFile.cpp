#include "engine/TemporaryExportFile.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace evenset
{
namespace
{
// How often a new temporary name is tried when another file took the one chosen.
constexpr int nameTries = 10;

// The permissions the framework's file streams give a new file.
constexpr mode_t newFileMode = 0644;

// Links the unnamed file open as fd to path: through its entry in /proc, which any
// process may follow, else by the descriptor itself, which needs privileges. The
// answer is 0 or the error of the last try.
int linkUnnamed (int fd, const std::string& path)
{
    const auto procEntry = "/proc/self/fd/" + std::to_string (fd);
    if (::linkat (AT_FDCWD, procEntry.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno == EEXIST)
        return EEXIST;
    return ::linkat (fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

std::string pathOf (const juce::TemporaryFile& temporary)
{
    return temporary.getFile().getFullPathName().toStdString();
}

// The longest file name that file systems take, in bytes.
constexpr int longestName = 255;

// A new name for target's temporary file, beside it: hidden, and ending in no audio
// extension, so that a file left behind by a process that was killed is not taken for a
// broken recording: ".Night.wav.partial-1a2b3c4d" for Night.wav. A long name of the
// target is shortened to leave room for the rest.
std::unique_ptr<juce::TemporaryFile> temporaryNameFor (const juce::File& target)
{
    const auto suffix = ".partial-" + juce::String::toHexString ((juce::uint32) juce::Random::getSystemRandom().nextInt());
    auto name = "." + target.getFileName();
    while (name.length() > 1 && (int) (name.getNumBytesAsUTF8() + suffix.getNumBytesAsUTF8()) > longestName)
        name = name.dropLastCharacters (1);
    return std::make_unique<juce::TemporaryFile> (target, target.getSiblingFile (name + suffix));
}
} // namespace

std::unique_ptr<TemporaryExportFile> TemporaryExportFile::open (const juce::File& target)
{
    auto name = temporaryNameFor (target);

#ifdef O_TMPFILE
    const auto folder = target.getParentDirectory().getFullPathName().toStdString();
    const int unnamedFd = ::open (folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, newFileMode);
    if (unnamedFd >= 0)
        return std::unique_ptr<TemporaryExportFile> (new TemporaryExportFile (unnamedFd, true, std::move (name)));
#endif

    for (int attempt = 0; attempt < nameTries; ++attempt)
    {
        const int fd = ::open (pathOf (*name).c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, newFileMode);
        if (fd >= 0)
            return std::unique_ptr<TemporaryExportFile> (new TemporaryExportFile (fd, false, std::move (name)));
        if (errno != EEXIST)
            break;
        name = temporaryNameFor (target);
    }
    return nullptr;
}

TemporaryExportFile::TemporaryExportFile (int descriptor, bool isUnnamed, std::unique_ptr<juce::TemporaryFile> temporaryName)
    : fd (descriptor), unnamed (isUnnamed), name (std::move (temporaryName))
{
}

TemporaryExportFile::~TemporaryExportFile()
{
    ::close (fd);
}

bool TemporaryExportFile::giveName()
{
    for (int attempt = 0; unnamed && attempt < nameTries; ++attempt)
    {
        const int error = linkUnnamed (fd, pathOf (*name));
        if (error == 0)
            unnamed = false;
        else if (error == EEXIST)
            name = temporaryNameFor (name->getTargetFile());
        else
            break;
    }
    return ! unnamed;
}
} // namespace evenset
