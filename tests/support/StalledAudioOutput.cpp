#include "support/StalledAudioOutput.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace evenset::fixtures
{
StalledAudioOutput::StalledAudioOutput (const juce::File& home)
{
    const auto fifo = home.getChildFile ("stalled-output");
    const auto path = fifo.getFullPathName().toStdString();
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

    const int capacity = ::fcntl (reader, F_GETPIPE_SZ);
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        // The output writes a few KiB at a time, and a write of up to PIPE_BUF bytes goes
        // in whole or waits: with less room than that left, the next one waits.
        int held = 0;
        if (capacity > 0 && ::ioctl (reader, FIONREAD, &held) == 0 && held > capacity - PIPE_BUF)
            return true;
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        juce::Thread::sleep (20);
    }
}
} // namespace evenset::fixtures
