/*
 * A signal handler writes one byte into a non-blocking pipe. The event loop's callback on the read
 * end drains every byte and then calls onQuit, so several signals that arrive together may give a
 * single call. The constructor saves the previous SIGINT and SIGTERM actions, and the destructor
 * puts them back before it closes the pipe.
 */
#include "app/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace evenset
{
namespace
{
// The pipe's write end, atomic so the handler can read it without a lock. -1 means there is no
// pipe.
std::atomic<int> signalPipe { -1 };
struct sigaction previousInterrupt {};
struct sigaction previousTerminate {};

extern "C" void quitSignalHandler (int)
{
    // errno is saved because write may change it under the interrupted code.
    const int savedErrno = errno;
    const char byte = 'q';

    if (const int fd = signalPipe.load(); fd >= 0)
        [[maybe_unused]] const auto written = ::write (fd, &byte, 1);

    errno = savedErrno;
}
} // namespace

QuitSignals::QuitSignals (std::function<void()> onQuitRequested) : onQuit (std::move (onQuitRequested))
{
    // With O_NONBLOCK, the handler never blocks on a full pipe and the drain loop ends once the
    // pipe is empty. If the pipe fails, no handler is installed and the destructor does nothing.
    if (::pipe2 (pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    signalPipe = pipeFds[1];

    juce::LinuxEventLoop::registerFdCallback (pipeFds[0], [this] (int fd)
                                              {
                                                  char drained[64];
                                                  while (::read (fd, drained, sizeof (drained)) > 0)
                                                  {
                                                  }
                                                  if (onQuit)
                                                      onQuit();
                                              });

    struct sigaction action {};
    action.sa_handler = quitSignalHandler;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (SIGINT, &action, &previousInterrupt);
    ::sigaction (SIGTERM, &action, &previousTerminate);
}

QuitSignals::~QuitSignals()
{
    if (pipeFds[0] < 0)
        return;

    ::sigaction (SIGINT, &previousInterrupt, nullptr);
    ::sigaction (SIGTERM, &previousTerminate, nullptr);
    // It is cleared before the pipe closes, so a late signal writes nowhere.
    signalPipe = -1;

    juce::LinuxEventLoop::unregisterFdCallback (pipeFds[0]);
    ::close (pipeFds[0]);
    ::close (pipeFds[1]);
}
} // namespace evenset
