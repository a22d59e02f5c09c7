#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace evenset
{
// The main component's one background job (a measurement or an export): a standard-library
// thread that reaches its owner only through the progress function it is given. The owner
// waits for a job to end only for a bounded time; a job that does not end then (stuck in
// a system call on a file that never answers) is let go of: its thread goes on by itself,
// and its progress function, which no longer reaches the owner, answers "stop" from then
// on. What such a thread can still touch is its own copies, the engine and the message
// queue, never the owner.
class JobThread
{
public:
    // Receives a fraction from 0 to 1 on the job thread; false asks the job to stop.
    using Progress = std::function<bool (double fraction)>;

    JobThread() = default;
    ~JobThread();

    // Starts work on a new thread (none may be running). The progress function work gets
    // passes each fraction on to report for as long as the job is not let go of.
    void start (Progress report, std::function<void (const Progress& progress)> work);

    // Whether a job was started and has been neither joined nor let go of.
    bool joinable() const { return thread.joinable(); }

    // Waits up to timeoutMs for the job to end and joins it (true). A job still running
    // then is let go of (false) and counted among the letGoThreads: a process that let go
    // of one ends without waiting for it.
    bool joinWithin (int timeoutMs);

private:
    struct Link;
    std::shared_ptr<Link> link;
    std::thread thread;

    JobThread (const JobThread&) = delete;
    JobThread& operator= (const JobThread&) = delete;
};
} // namespace evenset
