// One instance per user: the first launch listens, later launches hand over their command
// line and end. Shown with objects in this process, with child processes of this
// program, and with the real program as the later launch. Every case uses a folder of
// its own for the socket, never the user's real one.

#include "app/SingleInstance.h"
#include "support/AudioFixtures.h"
#include "support/MessagePump.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using evenset::SingleInstance;
using namespace evenset::fixtures;

constexpr const char* childVariable = "EVENSET_INSTANCE_CHILD_FOLDER";
constexpr const char* childCountVariable = "EVENSET_INSTANCE_CHILD_LAUNCHES";

// A temporary folder closed to other users, as the socket's folder must be.
struct PrivateFolder
{
    PrivateFolder() { ::chmod (temp.folder().getFullPathName().toRawUTF8(), 0700); }
    const juce::File& folder() const { return temp.folder(); }
    TempFolder temp;
};

SingleInstance::Options optionsFor (const juce::File& folder)
{
    SingleInstance::Options options;
    options.folder = folder;
    options.timeoutMs = 2000;
    return options;
}

// Command lines that reached a listening instance, in order.
struct Received
{
    SingleInstance::Handler handler()
    {
        return [this] (const juce::String& commandLine) { lines.add (commandLine); };
    }

    bool waitFor (int count, int timeoutMs = 30000)
    {
        return pumpMessagesUntil ([this, count] { return lines.size() >= count; }, timeoutMs);
    }

    juce::StringArray lines;
};

// The address of the socket file, as a client connects to it.
sockaddr_un addressOf (const juce::File& socketFile)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, socketFile.getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
    return address;
}

// Sends raw bytes to the socket as any local program could, and reports whether the
// instance answered that it took them.
bool sendRaw (const juce::File& socketFile, const std::string& bytes)
{
    auto address = addressOf (socketFile);

    const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        ::close (fd);
        return false;
    }

    size_t sent = 0;
    while (sent < bytes.size())
    {
        const auto n = ::send (fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += (size_t) n;
    }
    ::shutdown (fd, SHUT_WR);

    char answer = 0;
    const bool took = ::recv (fd, &answer, 1, 0) == 1 && answer == 'y';
    ::close (fd);
    return took;
}

// A socket file at the path that nobody listens on any more.
void leaveStaleSocket (const juce::File& socketFile)
{
    auto address = addressOf (socketFile);

    // A process that listened on it and was killed: the kernel closes its socket and
    // the file stays. The child only makes system calls.
    const pid_t child = ::fork();
    if (child == 0)
    {
        const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 || ::listen (fd, 1) != 0)
            ::_exit (1);
        for (;;)
            ::pause();
    }

    while (! socketFile.exists())
        juce::Thread::sleep (5);

    ::kill (child, SIGKILL);
    int status = 0;
    ::waitpid (child, &status, 0);
}

// The instance's lock file, held as a running instance holds it.
struct HeldLock
{
    explicit HeldLock (const juce::File& folder)
        : fd (::open (folder.getChildFile ("Evenset.lock").getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        held = fd >= 0 && ::flock (fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldLock() { release(); }

    void release()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

    int fd;
    bool held = false;
};

// A socket bound and listening at the path that accepts nothing by itself.
struct BareListener
{
    explicit BareListener (const juce::File& socketFile) : path (socketFile.getFullPathName().toStdString())
    {
        const auto address = addressOf (socketFile);
        fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        listening = ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0 && ::listen (fd, 4) == 0;
    }
    ~BareListener() { close(); }

    // Takes one connection, reads it to its end and answers as an instance does.
    juce::String acceptAndAnswer()
    {
        const int connection = ::accept (fd, nullptr, nullptr);
        std::string text;
        char buffer[256];
        for (ssize_t n; (n = ::recv (connection, buffer, sizeof (buffer), 0)) > 0;)
            text.append (buffer, (size_t) n);
        ::send (connection, "y", 1, MSG_NOSIGNAL);
        ::close (connection);
        return text;
    }

    // Takes one connection (waiting a minute at most) and keeps it open without
    // answering, until close().
    bool acceptAndHold()
    {
        pollfd p { fd, POLLIN, 0 };
        held = ::poll (&p, 1, 60000) == 1 ? ::accept (fd, nullptr, nullptr) : -1;
        return held >= 0;
    }

    // Closes the socket and removes it, as an instance does on its way out.
    void close()
    {
        if (held >= 0)
            ::close (held);
        if (fd >= 0)
        {
            ::close (fd);
            ::unlink (path.c_str());
        }
        fd = held = -1;
    }

    std::string path;
    int fd = -1, held = -1;
    bool listening = false;
};

// A later launch made on a thread of its own, since it may wait for the instance. It
// waits a minute at most, longer than any machine takes to get the test from one step
// to the next, and counts its tries.
struct LaunchOnThread
{
    LaunchOnThread (const juce::File& folder, const juce::String& commandLine)
        : thread ([this, folder, commandLine]
                  {
                      auto options = optionsFor (folder);
                      options.timeoutMs = 60000;
                      options.onRetry = [this] { ++retries; };
                      instance = std::make_unique<SingleInstance> (commandLine, received.handler(), options);
                      done = true;
                  })
    {
    }
    ~LaunchOnThread() { finish(); }

    // Until the launch has come round to try again `count` more times from now.
    bool waitForRetries (int count)
    {
        const int from = retries;
        return pumpMessagesUntil ([&] { return retries >= from + count || done; }, 60000) && ! done;
    }

    void finish()
    {
        if (thread.joinable())
            thread.join();
    }

    SingleInstance::Outcome outcome()
    {
        finish();
        return instance->getOutcome();
    }

    Received received;
    std::unique_ptr<SingleInstance> instance;
    std::atomic<bool> done { false };
    std::atomic<int> retries { 0 };
    std::thread thread;
};
} // namespace

TEST (SingleInstance, TheFirstListensAndALaterLaunchHandsOverItsCommandLine)
{
    PrivateFolder folder;
    Received received;
    SingleInstance first ("", received.handler(), optionsFor (folder.folder()));
    ASSERT_EQ (first.getOutcome(), SingleInstance::Outcome::listening);

    {
        Received unused;
        SingleInstance second ("\"/music/Friday night.wav\"", unused.handler(), optionsFor (folder.folder()));
        EXPECT_EQ (second.getOutcome(), SingleInstance::Outcome::forwarded);
    }

    EXPECT_TRUE (SingleInstance::sendCommandLine (first.getSocketFile(), "/music/Saturday.flac", 2000));
    EXPECT_TRUE (SingleInstance::sendCommandLine (first.getSocketFile(), "", 2000));

    ASSERT_TRUE (received.waitFor (3));
    EXPECT_EQ (received.lines, juce::StringArray ({ "\"/music/Friday night.wav\"", "/music/Saturday.flac", "" }));

    // The socket is closed to other users and goes with its instance.
    struct stat info {};
    ASSERT_EQ (::stat (first.getSocketFile().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 077, 0u);
}

TEST (SingleInstance, TheSocketGoesWithItsInstanceAndTheNextLaunchListens)
{
    PrivateFolder folder;
    Received received;
    juce::File socketFile;
    {
        SingleInstance first ("", received.handler(), optionsFor (folder.folder()));
        socketFile = first.getSocketFile();
        ASSERT_TRUE (socketFile.exists());
    }
    EXPECT_FALSE (socketFile.exists());

    SingleInstance next ("", received.handler(), optionsFor (folder.folder()));
    EXPECT_EQ (next.getOutcome(), SingleInstance::Outcome::listening);
}

TEST (SingleInstance, ASocketLeftByAKilledInstanceDoesNotStopTheNextLaunch)
{
    PrivateFolder folder;
    const auto socketFile = folder.folder().getChildFile ("Evenset.socket");
    leaveStaleSocket (socketFile);
    ASSERT_TRUE (socketFile.exists());
    ASSERT_FALSE (SingleInstance::sendCommandLine (socketFile, "/a.wav", 1000));

    Received received;
    SingleInstance next ("", received.handler(), optionsFor (folder.folder()));
    ASSERT_EQ (next.getOutcome(), SingleInstance::Outcome::listening);

    EXPECT_TRUE (SingleInstance::sendCommandLine (socketFile, "/b.wav", 2000));
    ASSERT_TRUE (received.waitFor (1));
    EXPECT_EQ (received.lines[0], "/b.wav");
}

TEST (SingleInstance, ASocketThatNoInstanceServesDoesNotSwallowALaunch)
{
    // A socket that still takes connections, but that no instance holding the lock
    // serves: its owner has stopped serving on its way out, or is no instance at all.
    PrivateFolder folder;
    const auto socketFile = folder.folder().getChildFile ("Evenset.socket");
    BareListener leftOver (socketFile);
    ASSERT_TRUE (leftOver.listening);

    Received received;
    SingleInstance next ("/a.wav", received.handler(), optionsFor (folder.folder()));
    ASSERT_EQ (next.getOutcome(), SingleInstance::Outcome::listening);

    EXPECT_TRUE (SingleInstance::sendCommandLine (socketFile, "/b.wav", 2000));
    ASSERT_TRUE (received.waitFor (1));
    EXPECT_EQ (received.lines[0], "/b.wav");
}

TEST (SingleInstance, ALaunchWaitsForAnInstanceThatHasTheLockButNoSocketYet)
{
    // The running instance took the lock a moment ago and binds its socket now.
    PrivateFolder folder;
    HeldLock lock (folder.folder());
    ASSERT_TRUE (lock.held);

    LaunchOnThread later (folder.folder(), "/music/early.wav");
    ASSERT_TRUE (later.waitForRetries (2)) << "the launch ended while the lock was held";

    BareListener socket (folder.folder().getChildFile ("Evenset.socket"));
    ASSERT_TRUE (socket.listening);
    EXPECT_EQ (socket.acceptAndAnswer(), "/music/early.wav");
    EXPECT_EQ (later.outcome(), SingleInstance::Outcome::forwarded);
}

TEST (SingleInstance, ALaunchWhileTheInstanceClosesBecomesTheNextInstance)
{
    // The running instance has stopped serving: its socket still takes connections
    // until it is closed and removed, and the lock goes last.
    PrivateFolder folder;
    HeldLock lock (folder.folder());
    BareListener socket (folder.folder().getChildFile ("Evenset.socket"));
    ASSERT_TRUE (lock.held && socket.listening);

    LaunchOnThread later (folder.folder(), "/music/late.wav");
    ASSERT_TRUE (socket.acceptAndHold());
    socket.close();
    ASSERT_TRUE (later.waitForRetries (2)) << "the launch ended while the lock was held";
    lock.release();

    ASSERT_EQ (later.outcome(), SingleInstance::Outcome::listening);
    EXPECT_TRUE (SingleInstance::sendCommandLine (later.instance->getSocketFile(), "/music/next.wav", 2000));
    ASSERT_TRUE (later.received.waitFor (1));
    EXPECT_EQ (later.received.lines[0], "/music/next.wav");
}

TEST (SingleInstance, AnInstanceThatHoldsTheLockButNeverAnswersEndsTheLaunchInTime)
{
    PrivateFolder folder;
    HeldLock lock (folder.folder());
    ASSERT_TRUE (lock.held);

    struct Case
    {
        bool socket;
        SingleInstance::Outcome expected;
    };
    // With a socket that takes the connection the instance runs (no second window);
    // without one it cannot be reached, and the launch runs on its own.
    for (const auto& c : { Case { true, SingleInstance::Outcome::forwarded }, Case { false, SingleInstance::Outcome::unavailable } })
    {
        std::unique_ptr<BareListener> socket;
        if (c.socket)
            socket = std::make_unique<BareListener> (folder.folder().getChildFile ("Evenset.socket"));

        const auto start = juce::Time::getMillisecondCounter();
        Received received;
        SingleInstance later ("/a.wav", received.handler(), optionsFor (folder.folder()));
        const auto took = juce::Time::getMillisecondCounter() - start;
        EXPECT_EQ (later.getOutcome(), c.expected) << c.socket;
        EXPECT_GE (took, 1900u) << c.socket;
        EXPECT_LT (took, 6000u) << c.socket;
    }
}

TEST (SingleInstance, MessagesThatAreTooLongOrNotTextAreRefusedWhole)
{
    PrivateFolder folder;
    Received received;
    auto options = optionsFor (folder.folder());
    options.maxMessageBytes = 1000;
    SingleInstance first ("", received.handler(), options);
    ASSERT_EQ (first.getOutcome(), SingleInstance::Outcome::listening);

    const auto socketFile = first.getSocketFile();
    EXPECT_FALSE (sendRaw (socketFile, std::string (1001, 'x')));
    EXPECT_FALSE (sendRaw (socketFile, std::string (1 << 20, 'x')));
    EXPECT_FALSE (sendRaw (socketFile, std::string ("/a.wav\0/b.wav", 13)));
    EXPECT_FALSE (sendRaw (socketFile, "/caf\xc3"));
    EXPECT_TRUE (sendRaw (socketFile, std::string (1000, 'y')));

    // Connections are served in turn: what the refused ones would have posted comes
    // before the line that was taken.
    ASSERT_TRUE (received.waitFor (1));
    ASSERT_EQ (received.lines.size(), 1);
    EXPECT_EQ (received.lines[0], juce::String::repeatedString ("y", 1000));
}

TEST (SingleInstance, APeerRunningAsAnotherUserIsRefused)
{
    PrivateFolder folder;
    Received received;

    // The credential check's seam: this process's own user is the other user here.
    auto options = optionsFor (folder.folder());
    options.acceptedUser = ::getuid() + 1;
    SingleInstance strict ("", received.handler(), options);
    ASSERT_EQ (strict.getOutcome(), SingleInstance::Outcome::listening);
    EXPECT_FALSE (SingleInstance::sendCommandLine (strict.getSocketFile(), "/a.wav", 2000));
    ASSERT_TRUE (pumpPendingMessages());
    EXPECT_TRUE (received.lines.isEmpty());
}

TEST (SingleInstance, AProcessOfAnotherUserIsRefusedByItsCredentials)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer as another user; the seam case covers the check";

    PrivateFolder folder;
    Received received;
    SingleInstance first ("", received.handler(), optionsFor (folder.folder()));
    ASSERT_EQ (first.getOutcome(), SingleInstance::Outcome::listening);

    // Open the way through the file system, so that only the credential check stands.
    const auto socketPath = first.getSocketFile().getFullPathName();
    ::chmod (folder.folder().getFullPathName().toRawUTF8(), 0711);
    ::chmod (socketPath.toRawUTF8(), 0666);

    auto address = addressOf (first.getSocketFile());

    // The child makes only system calls: 0 connected and answered, 1 connected and
    // refused, 2 could not connect, 3 could not become the other user.
    const pid_t child = ::fork();
    if (child == 0)
    {
        if (::setgid (65534) != 0 || ::setuid (65534) != 0)
            ::_exit (3);
        const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
            ::_exit (2);
        const char line[] = "/etc/evil.wav";
        ::send (fd, line, sizeof (line) - 1, MSG_NOSIGNAL);
        ::shutdown (fd, SHUT_WR);
        char answer = 0;
        ::_exit (::recv (fd, &answer, 1, 0) == 1 ? 0 : 1);
    }

    int status = 0;
    ::waitpid (child, &status, 0);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 1);

    ASSERT_TRUE (pumpPendingMessages());
    EXPECT_TRUE (received.lines.isEmpty());
}

// Run as a child of this program: claims the instance in the folder named by the
// environment, prints what it became, and a listener keeps listening until the command
// lines of all the other launches have reached it (or a minute has passed: the count it
// prints then tells) and prints how many did.
TEST (SingleInstanceChild, ClaimsAndReports)
{
    const char* folder = std::getenv (childVariable);
    if (folder == nullptr)
        GTEST_SKIP() << "runs only as a child of the simultaneous-launch case";

    Received received;
    auto options = optionsFor (juce::File (folder));
    SingleInstance instance ("/from/a/child.wav", received.handler(), options);

    if (instance.getOutcome() == SingleInstance::Outcome::listening)
    {
        const char* launches = std::getenv (childCountVariable);
        received.waitFor (launches != nullptr ? std::atoi (launches) - 1 : 0, 60000);
        std::printf ("LISTENING received=%d\n", received.lines.size());
    }
    else
    {
        std::printf (instance.getOutcome() == SingleInstance::Outcome::forwarded ? "FORWARDED\n" : "UNAVAILABLE\n");
    }
    std::fflush (stdout);
}

TEST (SingleInstance, LaunchesAtTheSameMomentEndWithExactlyOneListener)
{
    PrivateFolder folder;
    ScopedEnvironment child (childVariable, folder.folder().getFullPathName());
    constexpr int launches = 6;
    ScopedEnvironment count (childCountVariable, juce::String (launches));

    const auto self = thisTestProgram().getFullPathName();
    std::vector<std::unique_ptr<juce::ChildProcess>> processes;

    for (int i = 0; i < launches; ++i)
    {
        processes.push_back (std::make_unique<juce::ChildProcess>());
        ASSERT_TRUE (processes.back()->start (juce::StringArray { self, "--gtest_filter=SingleInstanceChild.*" }));
    }

    int listening = 0, forwarded = 0, received = -1;
    for (auto& process : processes)
    {
        const auto output = process->readAllProcessOutput();
        ASSERT_TRUE (process->waitForProcessToFinish (90000));
        EXPECT_EQ (process->getExitCode(), 0u) << output;

        if (output.contains ("LISTENING"))
        {
            ++listening;
            received = output.fromFirstOccurrenceOf ("received=", false, false).getIntValue();
        }
        forwarded += output.contains ("FORWARDED") ? 1 : 0;
    }

    EXPECT_EQ (listening, 1);
    EXPECT_EQ (forwarded, launches - 1);
    EXPECT_EQ (received, launches - 1);
}

TEST (SingleInstance, TheRealProgramHandsItsCommandLineToTheRunningInstance)
{
    PrivateFolder folder;
    ScopedEnvironment runtime ("XDG_RUNTIME_DIR", folder.folder().getFullPathName());
    ScopedEnvironment display ("DISPLAY", ":59999");

    Received received;
    SingleInstance first ("", received.handler(), optionsFor (folder.folder()));
    ASSERT_EQ (first.getOutcome(), SingleInstance::Outcome::listening);

    // The later launch needs no display: it hands over the command line first.
    const auto run = runTool ({ EVENSET_PROGRAM, "/music/Friday night.wav", "/music/two.flac" }, 30000);
    ASSERT_TRUE (run.started);
    EXPECT_EQ (run.exitCode, 0) << run.output;

    ASSERT_TRUE (received.waitFor (1));
    EXPECT_EQ (received.lines[0], "\"/music/Friday night.wav\" /music/two.flac");
}

TEST (SingleInstance, WithoutADisplayTheProgramSaysSoOnOneLineAndFails)
{
    PrivateFolder folder;
    ScopedEnvironment runtime ("XDG_RUNTIME_DIR", folder.folder().getFullPathName());
    ScopedEnvironment config ("XDG_CONFIG_HOME", folder.folder().getFullPathName());
    ScopedEnvironment display ("DISPLAY", ":59999");

    const auto run = runTool ({ EVENSET_PROGRAM }, 30000);
    ASSERT_TRUE (run.started);
    EXPECT_NE (run.exitCode, 0);
    // (A debug build of the framework announces its version first.)
    auto lines = juce::StringArray::fromLines (run.output.trim());
    lines.removeString ("JUCE v7.0.5");
    EXPECT_EQ (lines.joinIntoString ("\n"), "Evenset: no display to open the window on (is DISPLAY set, and the X server running?)");

    // It left no socket behind, and the next launch listens.
    EXPECT_FALSE (folder.folder().getChildFile ("Evenset.socket").exists());
}

TEST (SingleInstance, TheSocketFolderIsAPrivateFolderOfThisUser)
{
    TempFolder temp;
    ScopedEnvironment tmp ("TMPDIR", temp.folder().getFullPathName());
    ScopedEnvironment restoreRuntime ("XDG_RUNTIME_DIR");
    const auto fallback = temp.folder().getChildFile ("evenset-" + juce::String ((int64_t) ::getuid()));

    const auto privateRuntime = temp.folder().getChildFile ("runtime-private");
    privateRuntime.createDirectory();
    ::chmod (privateRuntime.getFullPathName().toRawUTF8(), 0700);
    const auto openRuntime = temp.folder().getChildFile ("runtime-open");
    openRuntime.createDirectory();
    ::chmod (openRuntime.getFullPathName().toRawUTF8(), 0755);

    struct Case
    {
        const char* runtime; // nullptr: unset
        juce::File expected;
    };
    const Case cases[] = {
        { nullptr, fallback },
        { "", fallback },
        { "relative/runtime", fallback },
        { "/no/such/folder", fallback },
        { nullptr, fallback }, // the fallback folder exists by now and is used again
    };

    for (const auto& c : cases)
    {
        if (c.runtime == nullptr)
            ::unsetenv ("XDG_RUNTIME_DIR");
        else
            ::setenv ("XDG_RUNTIME_DIR", c.runtime, 1);
        EXPECT_EQ (SingleInstance::instanceFolder(), c.expected) << (c.runtime ? c.runtime : "(unset)");
    }

    {
        ScopedEnvironment runtime ("XDG_RUNTIME_DIR", privateRuntime.getFullPathName());
        EXPECT_EQ (SingleInstance::instanceFolder(), privateRuntime);
    }
    {
        // Others may enter it: not used.
        ScopedEnvironment runtime ("XDG_RUNTIME_DIR", openRuntime.getFullPathName());
        EXPECT_EQ (SingleInstance::instanceFolder(), fallback);
    }

    struct stat info {};
    ASSERT_EQ (::lstat (fallback.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    // Made open by someone: closed again. Replaced by a link: refused.
    ::chmod (fallback.getFullPathName().toRawUTF8(), 0777);
    ::unsetenv ("XDG_RUNTIME_DIR");
    EXPECT_EQ (SingleInstance::instanceFolder(), fallback);
    ::lstat (fallback.getFullPathName().toRawUTF8(), &info);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    fallback.deleteRecursively();
    ASSERT_EQ (::symlink (openRuntime.getFullPathName().toRawUTF8(), fallback.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (SingleInstance::instanceFolder(), juce::File());
}
