#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace evenset
{
// Runs a job per block on a thread of its own while the caller prepares the next
// block: the export levels each block on one, writes it on another, and the integer
// conversion converts half of a block's channels on a third. The caller fills one of
// its slots, hands it over with submit, and before it hands over the next waits with
// waitUntilIdle, so the blocks are done in order and a slot is never filled while its
// job runs. The thread is started once; handing over a block allocates nothing.
class BlockWorker
{
public:
    // job (slot, numSamples) runs on the worker thread; false marks a failed job.
    // watch: look for the condition for a while before sleeping on it.
    explicit BlockWorker (std::function<bool (int slot, int numSamples)> job, bool watch = true);

    // Waits for the block in hand, then ends the thread.
    ~BlockWorker();

    // Hands a filled slot over; the previous block must have been waited for.
    void submit (int slot, int numSamples);

    // Waits until the worker has no block in hand; false once any job has failed.
    bool waitUntilIdle();

private:
    void run();

    // Watches for the condition for up to 50 microseconds before the caller sleeps on
    // the condition variable: half a block takes some tens of microseconds, and waking
    // a thread that sleeps costs as much again, more in a virtual machine (an hour's
    // export took twice as long). The watch is kept short and never yields: on a
    // machine whose processors are all busy, a longer or yielding watch gives the
    // processor away for whole time slices and made the export several times slower.
    template <typename Condition>
    void watchFor (Condition condition) const;

    std::function<bool (int, int)> job;
    const bool watching;
    std::mutex lock;
    std::condition_variable changed;
    std::atomic<int> pendingSlot { -1 };
    int pendingSamples = 0;
    bool failed = false;
    std::atomic<bool> quit { false };
    std::thread thread;
};
} // namespace evenset
