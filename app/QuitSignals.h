#pragma once

#include <functional>

namespace evenset
{
// Turns an interrupt (SIGINT, Ctrl+C in a terminal) or a termination request (SIGTERM,
// as a desktop session sends at logout) into a call on the message thread, so that the
// program quits as its close button does. The signal handler only writes a byte into a
// pipe; the framework's event loop watches the pipe's other end. One object at a time;
// the previous handlers come back when it goes.
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onQuitRequested);
    ~QuitSignals();

private:
    std::function<void()> onQuit;
    int pipeFds[2] { -1, -1 };

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;
};
} // namespace evenset
