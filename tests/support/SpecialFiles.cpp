/*
 * Makes the odd paths a file-opening test needs, plus a lease-held regular file. makeSpecialFiles
 * reports through gtest each kind it fails to make, except the device node. BlockedFile forks a
 * child that takes a write lease and talks back over a pipe: one 'y' or 'n' after trying, then one
 * 'b' for each open that breaks the lease.
 */
#include "support/SpecialFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace evenset::fixtures
{
std::vector<SpecialFile> makeSpecialFiles (const juce::File& folder)
{
    std::vector<SpecialFile> files;
    const auto pathOf = [&folder] (const char* name) { return folder.getChildFile (name).getFullPathName().toStdString(); };

    const auto fifo = pathOf ("fifo.wav");
    if (::mkfifo (fifo.c_str(), 0644) == 0)
        files.push_back ({ "FIFO", juce::File (fifo) });
    else
        ADD_FAILURE() << "mkfifo: " << std::strerror (errno);

    // A socket bound to a path leaves its file there when it closes.
    const auto socketPath = pathOf ("socket.wav");
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The address is zeroed and at most sizeof(sun_path) - 1 bytes are copied, so the path stays
    // terminated even if cut short.
    std::strncpy (address.sun_path, socketPath.c_str(), sizeof (address.sun_path) - 1);
    const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    if (fd >= 0 && ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
        files.push_back ({ "socket", juce::File (socketPath) });
    else
        ADD_FAILURE() << "socket: " << std::strerror (errno);
    if (fd >= 0)
        ::close (fd);

    // Only a privileged process may make a device node.
    const auto device = pathOf ("device.wav");
    // No failure is added here; without the node the list simply has no device entry.
    if (::mknod (device.c_str(), S_IFCHR | 0644, makedev (1, 5)) == 0)
        files.push_back ({ "character device", juce::File (device) });

    const auto link = pathOf ("zero.wav");
    if (::symlink ("/dev/zero", link.c_str()) == 0)
        files.push_back ({ "link to /dev/zero", juce::File (link) });
    else
        ADD_FAILURE() << "symlink: " << std::strerror (errno);

    return files;
}

BlockedFile::BlockedFile (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    int pipeFds[2];
    if (::pipe2 (pipeFds, O_CLOEXEC) != 0)
        return;

    // The child makes only system calls. It learns of each open that breaks its lease by
    // the lease signal, which it keeps blocked and takes with sigwaitinfo, and passes it
    // on as a byte; it never gives the lease up.
    holder = ::fork();
    if (holder == 0)
    {
        ::close (pipeFds[0]);
        sigset_t leaseSignal;
        sigemptyset (&leaseSignal);
        // SIGIO is blocked before the lease is taken, so an early lease break stays pending for
        // sigwaitinfo instead of running its default action, which ends the process.
        sigaddset (&leaseSignal, SIGIO);
        ::sigprocmask (SIG_BLOCK, &leaseSignal, nullptr);

        const int fd = ::open (path.c_str(), O_RDWR);
        const char taken = fd >= 0 && ::fcntl (fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
        // The parent's read in the constructor waits for this byte. Without a lease the child
        // leaves at once through _exit, which skips the parent's exit handlers.
        if (::write (pipeFds[1], &taken, 1) != 1 || taken != 'y')
            ::_exit (1);

        for (;;)
        {
            siginfo_t info {};
            if (::sigwaitinfo (&leaseSignal, &info) == SIGIO)
            {
                const char blocked = 'b';
                if (::write (pipeFds[1], &blocked, 1) != 1)
                    ::_exit (0);
            }
        }
    }

    ::close (pipeFds[1]);
    fromHolder = pipeFds[0];
    char answer = 0;
    // If fork failed, holder is -1 and no read is tried; held becomes true only after a 'y'.
    held = holder > 0 && ::read (fromHolder, &answer, 1) == 1 && answer == 'y';
}

BlockedFile::~BlockedFile()
{
    release();
    if (fromHolder >= 0)
        ::close (fromHolder);
}

bool BlockedFile::waitForBlockedOpen (int timeoutMs)
{
    if (! held)
        return false;

    pollfd p { fromHolder, POLLIN, 0 };
    char signal = 0;
    // Each call consumes one 'b', so two blocked opens need two calls; a poll timeout gives false.
    return ::poll (&p, 1, timeoutMs) == 1 && ::read (fromHolder, &signal, 1) == 1 && signal == 'b';
}

void BlockedFile::release()
{
    if (holder > 0)
    {
        ::kill (holder, SIGKILL);
        ::waitpid (holder, nullptr, 0);
        // waitpid reaps the killed child, and resetting holder makes a later release, such as the
        // destructor's, do nothing.
        holder = -1;
    }
}
} // namespace evenset::fixtures
