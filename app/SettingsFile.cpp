#include "app/SettingsFile.h"

#include "app/LetGoThreads.h"
#include "engine/CheckedOutputStream.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace evenset
{
void reportSettingsProblem (const juce::String& line)
{
    std::fputs (("Evenset: " + line + "\n").toRawUTF8(), stderr);
}

namespace
{
// The file that a save replaces: the settings file, or where the symbolic links that it
// is lead to, so that the links stay.
juce::File fileToReplace (juce::File file)
{
    for (int links = 0; links < 40 && file.isSymbolicLink(); ++links)
        file = file.getLinkedTarget();
    return file;
}

juce::String describe (int error)
{
    return std::strerror (error != 0 ? error : EIO);
}

// A save's temporary beside the file it replaces is named after it: NAME.saving- and a
// random number in 1 to 16 hex digits.
const std::string temporaryMark = ".saving-";

bool isTemporaryName (const std::string& name, const std::string& fileName)
{
    const auto digits = fileName.size() + temporaryMark.size();
    return name.size() > digits && name.size() <= digits + 16 && name.compare (0, fileName.size(), fileName) == 0
           && name.compare (fileName.size(), temporaryMark.size(), temporaryMark) == 0
           && std::all_of (name.begin() + (std::ptrdiff_t) digits, name.end(),
                           [] (char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A new file beside target that nobody else has: its descriptor and its name, or -1 and
// the error.
int createTemporary (const juce::File& target, juce::File& temporary)
{
    juce::Random random;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        temporary = target.getSiblingFile (target.getFileName() + temporaryMark.c_str()
                                           + juce::String::toHexString (random.nextInt64()));
        const int fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// A folder held with a lock (flock) of the given kind while this object lives, when it
// can be: a save holds the folder of its temporary shared, so that what looks for
// leftovers there, holding it alone, knows that a temporary may be in use. The folder
// is locked, not the temporary: a file that a held write has not finished can't always
// be opened without waiting for that write.
class FolderLock
{
public:
    FolderLock (const juce::File& folder, int kind)
        : fd (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (fd >= 0 && ::flock (fd, kind) != 0)
            busy = errno == EWOULDBLOCK;
    }

    ~FolderLock()
    {
        if (fd >= 0)
            ::close (fd);
    }

    int descriptor() const { return fd; }
    // Someone else holds it in a way that kept this lock from being taken.
    bool isBusy() const { return busy; }

private:
    const int fd;
    bool busy = false;

    JUCE_DECLARE_NON_COPYABLE (FolderLock)
};

// Whether this process may write the file as it is, as the kernel decides it for the
// process's file-system user: its permission bits and access lists, a read-only or
// immutable file, a file system that decides on open. Opened for writing without
// truncating, nothing written. A file that does not exist yet may be made.
bool mayWrite (const juce::File& file, int& error)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::close (fd);
        return true;
    }
    error = errno;
    return error == ENOENT;
}

// Removes the temporaries of file's saves that were left in its folder: regular files
// of that name and nothing else, and none while a save holds the folder.
void removeTemporariesBeside (const juce::File& file)
{
    const FolderLock lock (file.getParentDirectory(), LOCK_EX | LOCK_NB);
    if (lock.descriptor() < 0 || lock.isBusy())
        return;

    const int listed = ::fcntl (lock.descriptor(), F_DUPFD_CLOEXEC, 0);
    DIR* folder = listed >= 0 ? ::fdopendir (listed) : nullptr;
    if (folder == nullptr)
    {
        if (listed >= 0)
            ::close (listed);
        return;
    }

    const std::string fileName = file.getFileName().toStdString();
    while (const auto* entry = ::readdir (folder))
    {
        struct stat info {};
        if (isTemporaryName (entry->d_name, fileName)
            && ::fstatat (lock.descriptor(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG (info.st_mode))
            ::unlinkat (lock.descriptor(), entry->d_name, 0);
    }
    ::closedir (folder);
}

// Writes the document to a temporary file beside the file it replaces, every write,
// flush and sync checked, closes it and renames it over that file. True once the file
// is replaced; else the file is as it was, the temporary is gone and why says what
// failed.
bool writeDocument (const juce::XmlElement& document, const juce::File& file, juce::String& why)
{
    const auto target = fileToReplace (file);
    const auto folderMade = target.getParentDirectory().createDirectory();
    if (folderMade.failed())
    {
        why = folderMade.getErrorMessage();
        return false;
    }

    // The rename would replace a file that its folder lets this user replace but that
    // the user may not write: such a file stays as it is.
    int error = 0;
    if (! mayWrite (target, error))
    {
        why = describe (error);
        return false;
    }

    const FolderLock saving (target.getParentDirectory(), LOCK_SH);
    juce::File temporary;
    const int fd = createTemporary (target, temporary);
    if (fd < 0)
    {
        why = describe (errno);
        return false;
    }

    // The new file gets the old one's permissions.
    struct stat old {};
    if (::stat (target.getFullPathName().toRawUTF8(), &old) == 0)
        ::fchmod (fd, old.st_mode & 07777);

    errno = 0;
    bool failed = false;
    {
        CheckedOutputStream out (fd, failed);
        document.writeTo (out, {});
        out.flush();
    }
    error = errno;

    if (::close (fd) != 0 && ! failed)
    {
        failed = true;
        error = errno;
    }

    const bool renamed = ! failed && ::rename (temporary.getFullPathName().toRawUTF8(),
                                               target.getFullPathName().toRawUTF8()) == 0;
    if (! failed && ! renamed)
        error = errno;
    if (! renamed)
    {
        ::unlink (temporary.getFullPathName().toRawUTF8());
        why = describe (error);
    }
    return renamed;
}
} // namespace

void removeLeftoverTemporaries (const juce::File& file)
{
    if (file == juce::File())
        return;

    removeTemporariesBeside (file);
    if (const auto target = fileToReplace (file); target != file)
        removeTemporariesBeside (target);
}

// Writes the newest document handed to it, one at a time, in the order they came, on a
// thread that holds only what it shares with its owner (the documents and the file's
// name), so that the owner can let go of it.
class SettingsFile::Writer
{
public:
    explicit Writer (juce::File f) : shared (std::make_shared<Shared> (std::move (f))) {}

    ~Writer()
    {
        if (! thread.joinable())
            return;

        std::unique_lock<std::mutex> hold (shared->lock);
        shared->stop = true;
        shared->changed.notify_all();
        if (shared->changed.wait_for (hold, std::chrono::milliseconds (finishTimeoutMs),
                                      [this] { return shared->ended; }))
        {
            hold.unlock();
            thread.join();
            return;
        }

        // Whatever it waits for, it goes on by itself; the process may end first.
        shared->letGo = true;
        letGoThreads::add();
        hold.unlock();
        thread.detach();
        reportSettingsProblem ("the settings could not be saved to " + shared->file.getFullPathName() + " within "
                               + juce::String (finishTimeoutMs)
                               + " ms (its file system does not answer); the last changes may not be kept");
    }

    void write (std::unique_ptr<juce::XmlElement> document)
    {
        {
            const std::lock_guard<std::mutex> hold (shared->lock);
            shared->pending = std::move (document);
            ++shared->handed;
            shared->changed.notify_all();
        }
        if (! thread.joinable())
            thread = std::thread ([s = shared] { run (*s); });
    }

    void flush()
    {
        std::unique_lock<std::mutex> hold (shared->lock);
        shared->changed.wait (hold, [this] { return shared->written == shared->handed; });
    }

private:
    struct Shared
    {
        explicit Shared (juce::File f) : file (std::move (f)) {}

        const juce::File file;
        std::mutex lock;
        std::condition_variable changed;
        std::unique_ptr<juce::XmlElement> pending;
        int64_t handed = 0, written = 0;
        bool stop = false, ended = false, letGo = false;
        bool failureSaid = false;
    };

    static void run (Shared& s)
    {
        std::unique_lock<std::mutex> hold (s.lock);
        for (;;)
        {
            s.changed.wait (hold, [&s] { return s.pending != nullptr || s.stop; });
            if (s.pending == nullptr || s.letGo)
                break;

            const auto document = std::move (s.pending);
            const auto number = s.handed;
            hold.unlock();

            juce::String why;
            const bool ok = writeDocument (*document, s.file, why);

            hold.lock();
            s.written = number;
            if (! ok && ! s.failureSaid)
                reportSettingsProblem ("the settings can't be saved to " + s.file.getFullPathName() + " (" + why
                                       + "); the file keeps what it held, and changes are not kept");
            s.failureSaid = ! ok;
            s.changed.notify_all();
        }

        s.ended = true;
        if (s.letGo)
            letGoThreads::finished();
        s.changed.notify_all();
    }

    std::shared_ptr<Shared> shared;
    std::thread thread;
};

SettingsFile::SettingsFile (const juce::File& file, const Options& o)
    : juce::PropertiesFile (file, o),
      options (o),
      writable (! o.doNotSave && file != juce::File() && ! file.isDirectory()),
      writer (std::make_unique<Writer> (file))
{
}

SettingsFile::~SettingsFile()
{
    delayedSave.stopTimer();

    // What is still pending goes to the writer, never to the framework's destructor,
    // whose writes are not checked.
    saveIfNeeded();
    setNeedsToBeSaved (false);
    writer = nullptr;
}

void SettingsFile::propertyChanged()
{
    sendChangeMessage();
    setNeedsToBeSaved (true);

    if (options.millisecondsBeforeSaving > 0)
        delayedSave.startTimer (options.millisecondsBeforeSaving);
    else if (options.millisecondsBeforeSaving == 0)
        saveIfNeeded();
}

void SettingsFile::DelayedSave::timerCallback()
{
    stopTimer();
    owner.saveIfNeeded();
}

bool SettingsFile::saveIfNeeded()
{
    if (! writable)
        return false;

    if (! needsToBeSaved())
        return true;

    delayedSave.stopTimer();
    setNeedsToBeSaved (false);
    writer->write (createDocument());
    return true;
}

void SettingsFile::flush()
{
    writer->flush();
}

std::unique_ptr<juce::XmlElement> SettingsFile::createDocument()
{
    // The framework's XML properties format, as PropertiesFile writes it.
    auto document = std::make_unique<juce::XmlElement> ("PROPERTIES");
    const juce::ScopedLock sl (getLock());
    const auto& values = getAllProperties();

    for (int i = 0; i < values.size(); ++i)
    {
        auto* e = document->createNewChildElement ("VALUE");
        e->setAttribute ("name", values.getAllKeys()[i]);

        if (auto child = juce::parseXML (values.getAllValues()[i]))
            e->addChildElement (child.release());
        else
            e->setAttribute ("val", values.getAllValues()[i]);
    }
    return document;
}
} // namespace evenset
