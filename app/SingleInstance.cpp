#include "app/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace evenset
{
namespace
{
constexpr const char* socketName = "Evenset.socket";
constexpr const char* lockName = "Evenset.lock";
constexpr char accepted = 'y';

// A file descriptor closed when it goes out of scope.
struct ScopedFd
{
    explicit ScopedFd (int f = -1) : fd (f) {}
    ~ScopedFd()
    {
        if (fd >= 0)
            ::close (fd);
    }
    ScopedFd (const ScopedFd&) = delete;
    ScopedFd& operator= (const ScopedFd&) = delete;

    int release() { return std::exchange (fd, -1); }

    int fd;
};

// A folder of this user's that nobody else can enter or replace.
bool isPrivateFolder (const std::string& path)
{
    struct stat info {};
    return ::lstat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == ::getuid()
           && (info.st_mode & 077) == 0;
}

bool fillAddress (const juce::File& socketFile, sockaddr_un& address)
{
    const std::string path = socketFile.getFullPathName().toStdString();
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;

    if (path.size() + 1 > sizeof (address.sun_path))
        return false;

    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int64_t millisecondsSince (uint32_t start)
{
    return (int64_t) (juce::Time::getMillisecondCounter() - start);
}

// Waits for the descriptor to become ready for the events until the deadline.
bool waitFor (int fd, short events, uint32_t start, int timeoutMs)
{
    for (;;)
    {
        const auto left = timeoutMs - millisecondsSince (start);
        if (left <= 0)
            return false;

        pollfd p { fd, events, 0 };
        const int n = ::poll (&p, 1, (int) left);

        if (n > 0)
            return true;

        if (n < 0 && errno != EINTR)
            return false;
    }
}

void setTimeouts (int fd, int timeoutMs)
{
    timeval t {};
    t.tv_sec = timeoutMs / 1000;
    t.tv_usec = (timeoutMs % 1000) * 1000;
    ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof (t));
    ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof (t));
}

// Sends the text and the end of the message on a connected socket, then waits for
// the one-byte answer.
bool sendAndAwaitAnswer (int fd, const juce::String& commandLine)
{
    const char* data = commandLine.toRawUTF8();
    size_t left = std::strlen (data);

    while (left > 0)
    {
        const auto sent = ::send (fd, data, left, MSG_NOSIGNAL);

        if (sent < 0 && errno == EINTR)
            continue;

        if (sent <= 0)
            return false;

        data += sent;
        left -= (size_t) sent;
    }

    ::shutdown (fd, SHUT_WR);

    char answer = 0;
    ssize_t got;
    do
        got = ::recv (fd, &answer, 1, 0);
    while (got < 0 && errno == EINTR);

    return got == 1 && answer == accepted;
}

enum class Reach
{
    noSocket,   // no socket could be made
    notReached, // nothing listens at the address
    unanswered, // a listener took the connection but did not accept the command line
    answered
};

// Connects to the instance listening at the address and hands it the command line,
// each step bounded by the time given.
Reach forward (const sockaddr_un& address, const juce::String& commandLine, int timeoutMs)
{
    ScopedFd fd (::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.fd < 0)
        return Reach::noSocket;

    setTimeouts (fd.fd, timeoutMs);

    if (::connect (fd.fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
        return Reach::notReached;

    return sendAndAwaitAnswer (fd.fd, commandLine) ? Reach::answered : Reach::unanswered;
}
} // namespace

SingleInstance::Options::Options() : acceptedUser (::getuid()) {}

juce::File SingleInstance::instanceFolder()
{
    if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
        if (isPrivateFolder (runtime))
            return juce::File (juce::CharPointer_UTF8 (runtime));

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("evenset-" + juce::String ((int64_t) ::getuid()));
    const std::string path = folder.getFullPathName().toStdString();

    if (::mkdir (path.c_str(), 0700) != 0 && errno != EEXIST)
        return {};

    // Someone else may have made the folder first (the temporary folder is shared):
    // it is used only when it is a real folder that belongs to this user.
    struct stat info {};
    if (::lstat (path.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::getuid())
        return {};

    if ((info.st_mode & 077) != 0 && ::chmod (path.c_str(), 0700) != 0)
        return {};

    return folder;
}

bool SingleInstance::sendCommandLine (const juce::File& socketFile, const juce::String& commandLine, int timeoutMs)
{
    sockaddr_un address {};
    return fillAddress (socketFile, address) && forward (address, commandLine, timeoutMs) == Reach::answered;
}

SingleInstance::SingleInstance (const juce::String& commandLine, Handler h, Options o)
    : juce::Thread ("Evenset instance"),
      options (std::move (o)),
      handler (std::make_shared<Handler> (std::move (h)))
{
    claim (commandLine);

    if (outcome == Outcome::listening)
        startThread();
}

void SingleInstance::claim (const juce::String& commandLine)
{
    const auto folder = options.folder != juce::File() ? options.folder : instanceFolder();
    if (folder == juce::File())
        return;

    socketFile = folder.getChildFile (socketName);

    sockaddr_un address {};
    if (! fillAddress (socketFile, address))
        return;

    const std::string lockPath = folder.getChildFile (lockName).getFullPathName().toStdString();
    ScopedFd lock (::open (lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));

    if (lock.fd < 0)
        return;

    // The running instance holds the lock for as long as it lives, and only the holder
    // binds the socket. A launch that cannot take the lock therefore finds an instance
    // that listens, or is about to (it took the lock a moment ago), or is closing (it
    // lets go of the lock once its socket is gone); it tries the socket and the lock in
    // turn until one of them answers.
    const auto start = juce::Time::getMillisecondCounter();
    bool reachedButUnanswered = false;

    for (;;)
    {
        if (::flock (lock.fd, LOCK_EX | LOCK_NB) == 0)
        {
            if (listen (address))
            {
                lockFd = lock.release();
                outcome = Outcome::listening;
            }
            return;
        }

        if (errno != EWOULDBLOCK && errno != EINTR)
            return;

        const auto left = options.timeoutMs - millisecondsSince (start);
        const auto reach = forward (address, commandLine, (int) std::max<int64_t> (left, 1));
        if (reach == Reach::noSocket)
            return;

        if (reach == Reach::answered)
        {
            outcome = Outcome::forwarded;
            return;
        }
        reachedButUnanswered = reachedButUnanswered || reach == Reach::unanswered;

        if (millisecondsSince (start) >= options.timeoutMs)
        {
            // An instance holds the lock but never took the command line. When it took
            // connections it runs, and a second window is not wanted; when it never did,
            // it cannot be reached at all (its socket was removed), and this launch runs
            // on its own.
            if (reachedButUnanswered)
                outcome = Outcome::forwarded;
            return;
        }

        if (options.onRetry)
            options.onRetry();

        juce::Thread::sleep (10);
    }
}

bool SingleInstance::listen (const sockaddr_un& address)
{
    // This launch holds the lock: whatever socket is at the path was left by an
    // instance that ended without removing it.
    ::unlink (address.sun_path);

    // Non-blocking, so that a peer that goes between poll and accept never holds the
    // listener up.
    ScopedFd server (::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (server.fd < 0)
        return false;

    // The folder is closed to others already; the socket is too, in case it is not.
    const auto oldMask = ::umask (077);
    const bool bound = ::bind (server.fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
    ::umask (oldMask);

    struct stat info {};
    if (! bound || ::listen (server.fd, 16) != 0 || ::stat (address.sun_path, &info) != 0 || ::pipe2 (wakePipe, O_CLOEXEC) != 0)
    {
        if (bound)
            ::unlink (address.sun_path);
        return false;
    }

    socketDevice = info.st_dev;
    socketInode = info.st_ino;
    listenFd = server.release();
    return true;
}

SingleInstance::~SingleInstance()
{
    if (outcome == Outcome::listening)
    {
        // The listener wakes at once, or within timeoutMs when it is serving a peer.
        signalThreadShouldExit();
        const char wake = 0;
        [[maybe_unused]] const auto written = ::write (wakePipe[1], &wake, 1);
        waitForThreadToExit (-1);

        // Connections still queued are refused as the socket closes, so their launches
        // try again; they find the socket gone, and the lock free once it is let go.
        ::close (listenFd);

        // Only the lock holder binds the socket, but it may have been removed and
        // another put in its place by hand: only this instance's own is removed.
        const std::string path = socketFile.getFullPathName().toStdString();
        struct stat info {};
        if (::stat (path.c_str(), &info) == 0 && info.st_dev == socketDevice && info.st_ino == socketInode)
            ::unlink (path.c_str());

        ::close (lockFd);
    }

    for (auto fd : wakePipe)
        if (fd >= 0)
            ::close (fd);

    handler.reset();
}

void SingleInstance::run()
{
    while (! threadShouldExit())
    {
        pollfd p[2] { { listenFd, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };

        if (::poll (p, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }

        if (p[1].revents != 0)
            return;

        ScopedFd connection (::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC));

        if (connection.fd >= 0)
            serve (connection.fd);
    }
}

void SingleInstance::serve (int connection)
{
    ucred peer {};
    socklen_t size = sizeof (peer);

    if (::getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != options.acceptedUser)
        return;

    // The peer has timeoutMs in all to send its command line and close its side.
    const auto start = juce::Time::getMillisecondCounter();
    juce::MemoryBlock message;
    char buffer[4096];

    for (;;)
    {
        if (! waitFor (connection, POLLIN, start, options.timeoutMs))
            return;

        const auto got = ::recv (connection, buffer, sizeof (buffer), MSG_DONTWAIT);

        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;

        if (got < 0)
            return;

        if (got == 0)
            break;

        if (message.getSize() + (size_t) got > options.maxMessageBytes)
            return;

        message.append (buffer, (size_t) got);
    }

    const auto* bytes = static_cast<const char*> (message.getData());
    const auto length = message.getSize();

    // A command line is text without NUL characters.
    if (length > 0 && (std::memchr (bytes, 0, length) != nullptr || ! juce::CharPointer_UTF8::isValidString (bytes, (int) length)))
        return;

    const auto commandLine = length > 0 ? juce::String::fromUTF8 (bytes, (int) length) : juce::String();
    ::send (connection, &accepted, 1, MSG_NOSIGNAL);

    juce::MessageManager::callAsync ([weak = std::weak_ptr<Handler> (handler), commandLine]
                                     {
                                         if (auto h = weak.lock(); h != nullptr && *h)
                                             (*h) (commandLine);
                                     });
}
} // namespace evenset
