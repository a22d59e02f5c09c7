/*
 * Runs the Python FUSE script as a child process and talks to it over two pipes: commands go one
 * per line to its standard input, and its standard output and error come back line by line through
 * the unread buffer. The constructor waits for "ready". Holds send "hold <kind>" and wait for
 * "holding <kind>", and the waits look for "held <kind> <path>". The destructor closes the command
 * pipe so the script ends. Lines nobody is waiting for are dropped, except those before "ready",
 * which are kept as the reason mounting failed.
 */
#include "support/HoldingFolder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

namespace evenset::fixtures
{
HoldingFolder::HoldingFolder (const juce::File& backing, const juce::File& mount) : mountPoint (mount)
{
    backing.createDirectory();
    mountPoint.createDirectory();

    const auto script = juce::File (EVENSET_TEST_SOURCE_DIR).getChildFile ("support/holding_folder.py");
    // execv's argument vector is built before the fork; argv points into strings, so strings must
    // stay alive until execv.
    std::vector<std::string> strings { "/usr/bin/python3", script.getFullPathName().toStdString(),
                                       backing.getFullPathName().toStdString(),
                                       mountPoint.getFullPathName().toStdString() };
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    int in[2], out[2];
    // O_CLOEXEC keeps these pipe ends out of the script: dup2 onto 0, 1 and 2 leaves the flag off
    // only on those copies.
    if (::pipe2 (in, O_CLOEXEC) != 0)
        return;
    if (::pipe2 (out, O_CLOEXEC) != 0)
    {
        ::close (in[0]);
        ::close (in[1]);
        return;
    }

    pid = ::fork();
    // In the child, stdin becomes the command pipe and both stdout and stderr the answer pipe, so
    // mount errors arrive as lines too; _exit(127) is reached only when execv fails.
    if (pid == 0)
    {
        ::dup2 (in[0], 0);
        ::dup2 (out[1], 1);
        ::dup2 (out[1], 2);
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }
    ::close (in[0]);
    ::close (out[1]);
    commands = in[1];
    answers = out[0];

    juce::String line;
    // Every line before "ready" is collected into said; the folder stays unmounted if none comes
    // within 30 seconds or the script's output ends.
    while (readLine (30000, line))
    {
        if (line == "ready")
        {
            mounted = true;
            return;
        }
        said << line << "\n";
    }
}

HoldingFolder::~HoldingFolder()
{
    // At the end of its commands the file system releases what it holds and unmounts.
    if (commands >= 0)
        ::close (commands);

    // Closing the command pipe above is what asks the script to end; here the child is reaped, its
    // output drained every 100 ms meanwhile, and it is killed after 30 seconds.
    if (pid > 0)
    {
        int status = 0;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (::waitpid (pid, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > giveUp)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, &status, 0);
                break;
            }
            juce::String line;
            readLine (100, line);
        }
    }

    if (answers >= 0)
        ::close (answers);

    // Whatever the end of the file system left behind.
    if (mounted)
        ::umount2 (mountPoint.getFullPathName().toRawUTF8(), MNT_DETACH);
}

bool HoldingFolder::send (const char* command)
{
    const std::string text = std::string (command) + "\n";
    // False when the pipe was never set up or the write was short.
    return commands >= 0 && ::write (commands, text.data(), text.size()) == (ssize_t) text.size();
}

bool HoldingFolder::hold (const char* kind)
{
    if (! send ((juce::String ("hold ") + kind).toRawUTF8()))
        return false;

    juce::String line;
    // Other lines arriving meanwhile, such as reports of held operations, are consumed and lost
    // while waiting for the acknowledgement.
    while (readLine (30000, line))
        if (line == juce::String ("holding ") + kind)
            return true;
    return false;
}

bool HoldingFolder::holdWrites()
{
    return hold ("writes");
}

bool HoldingFolder::holdReads()
{
    return hold ("reads");
}

bool HoldingFolder::holdLookups()
{
    return hold ("lookups");
}

void HoldingFolder::release()
{
    send ("release");
}

juce::String HoldingFolder::waitForHeld (const char* kind, int timeoutMs)
{
    // The trailing space makes the rest of the line the path: "held write sub/a.wav" yields
    // "sub/a.wav".
    const juce::String said = juce::String ("held ") + kind + " ";
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    juce::String line;
    for (;;)
    {
        // The time left is recomputed for each line, so unrelated lines do not stretch the overall
        // timeout.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ! readLine ((int) left.count(), line))
            return {};
        if (line.startsWith (said))
            return line.fromFirstOccurrenceOf (said, false, false);
    }
}

juce::String HoldingFolder::waitForHeldWrite (int timeoutMs)
{
    return waitForHeld ("write", timeoutMs);
}

juce::String HoldingFolder::waitForHeldRead (int timeoutMs)
{
    return waitForHeld ("read", timeoutMs);
}

juce::String HoldingFolder::waitForHeldLookup (int timeoutMs)
{
    return waitForHeld ("lookup", timeoutMs);
}

bool HoldingFolder::readLine (int timeoutMs, juce::String& line)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        // Whole lines already buffered are returned first without polling; a partial line stays in
        // unread for the next call.
        if (const auto newline = unread.find ('\n'); newline != std::string::npos)
        {
            line = juce::String::fromUTF8 (unread.data(), (int) newline);
            unread.erase (0, newline + 1);
            return true;
        }

        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now());
        pollfd p { answers, POLLIN, 0 };
        if (answers < 0 || left.count() <= 0)
            return false;
        const int ready = ::poll (&p, 1, (int) left.count());
        // A signal interrupting poll retries with the time left instead of failing.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready != 1)
            return false;

        char buffer[512];
        const auto n = ::read (answers, buffer, sizeof (buffer));
        // End of output (the script exited) or a read error ends the wait before the timeout.
        if (n <= 0)
            return false;
        unread.append (buffer, (size_t) n);
    }
}
} // namespace evenset::fixtures
