#include "support/StalledAudioOutput.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace evenset::fixtures
{
StalledAudioOutput::StalledAudioOutput (const juce::File& home)
{
    const auto fifo = home.getChildFile ("stalled-output");
    path = fifo.getFullPathName().toStdString();
    if (::mkfifo (path.c_str(), 0644) != 0)
    {
        ADD_FAILURE() << "mkfifo: " << std::strerror (errno);
        return;
    }

    // Held open for reading, a FIFO lets its writer open it at once.
    reader = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0)
    {
        ADD_FAILURE() << "open: " << std::strerror (errno);
        return;
    }

    // ALSA's file output passes the samples on to a null output and writes them into the
    // FIFO as it goes.
    home.getChildFile (".asoundrc")
        .replaceWithText ("pcm.!default { type file slave.pcm \"nothing\" format \"raw\"\n"
                          "  file \"" + fifo.getFullPathName() + "\" }\n"
                          "pcm.nothing { type null }\nctl.!default { type hw card 0 }\n");
}

StalledAudioOutput::~StalledAudioOutput()
{
    if (reader >= 0)
        ::close (reader);
}

bool StalledAudioOutput::waitUntilFull (int timeoutMs) const
{
    if (reader < 0)
        return false;

    // Every write into the FIFO is a modification that inotify reports: the fill is
    // looked at again after each one. The watch is made before the first look, so no
    // write falls between the two.
    const int writes = ::inotify_init1 (IN_CLOEXEC | IN_NONBLOCK);
    if (writes < 0 || ::inotify_add_watch (writes, path.c_str(), IN_MODIFY) < 0)
    {
        ADD_FAILURE() << "inotify: " << std::strerror (errno);
        if (writes >= 0)
            ::close (writes);
        return false;
    }

    const int capacity = ::fcntl (reader, F_GETPIPE_SZ);
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    bool full = false;
    for (;;)
    {
        // The output writes a few KiB at a time, and a write of up to PIPE_BUF bytes goes
        // in whole or waits: with less room than that left, the next one waits.
        int held = 0;
        full = capacity > 0 && ::ioctl (reader, FIONREAD, &held) == 0 && held > capacity - PIPE_BUF;
        const auto now = juce::Time::getMillisecondCounter();
        if (full || now >= end)
            break;

        pollfd next { writes, POLLIN, 0 };
        ::poll (&next, 1, (int) (end - now));
        char events[4096];
        while (::read (writes, events, sizeof (events)) > 0)
        {
        }
    }
    ::close (writes);
    return full;
}
} // namespace evenset::fixtures
