/*
 * Runs one job at a time on a thread started in the constructor. submit sets the pending slot, and
 * the thread runs the job outside the lock, then clears the slot to -1, which waitUntilIdle and
 * the destructor wait for. A failure sticks, and every job after it is skipped.
 */
#include "engine/BlockWorker.h"

#include <chrono>

namespace evenset
{
BlockWorker::BlockWorker (std::function<bool (int, int)> blockJob, bool watch)
    : job (std::move (blockJob)), watching (watch), thread ([this] { run(); })
{
}

BlockWorker::~BlockWorker()
{
    {
        std::unique_lock<std::mutex> guard (lock);
        // The block in hand finishes before quit is set, so a submitted job is never dropped.
        changed.wait (guard, [this] { return pendingSlot < 0; });
        quit = true;
    }
    changed.notify_all();
    thread.join();
}

void BlockWorker::submit (int slot, int numSamples)
{
    {
        std::lock_guard<std::mutex> guard (lock);
        pendingSlot = slot;
        pendingSamples = numSamples;
    }
    changed.notify_all();
}

template <typename Condition>
void BlockWorker::watchFor (Condition condition) const
{
    if (! watching)
        return;
    constexpr auto watchTime = std::chrono::microseconds (50);
    const auto until = std::chrono::steady_clock::now() + watchTime;
    for (int look = 1; ! condition(); ++look)
    {
        // The clock is read only once every 64 looks, so the watch costs little beyond the checks
        // themselves.
        if (look % 64 == 0 && std::chrono::steady_clock::now() > until)
            return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

bool BlockWorker::waitUntilIdle()
{
    // The watch spins on the atomic alone; the wait under the lock that follows makes the job's
    // update to failed visible here.
    watchFor ([this] { return pendingSlot.load() < 0; });
    std::unique_lock<std::mutex> guard (lock);
    changed.wait (guard, [this] { return pendingSlot < 0; });
    return ! failed;
}

void BlockWorker::run()
{
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        guard.unlock();
        watchFor ([this] { return pendingSlot.load() >= 0 || quit.load(); });
        guard.lock();
        changed.wait (guard, [this] { return pendingSlot >= 0 || quit; });
        // Woken with no slot pending means quit was set.
        if (pendingSlot < 0)
            return;

        const int slot = pendingSlot.load();
        const int numSamples = pendingSamples;
        const bool alreadyFailed = failed;
        guard.unlock();

        // After a failed job the rest are skipped: their work is thrown away anyway.
        const bool ok = alreadyFailed || job (slot, numSamples);

        guard.lock();
        failed = failed || ! ok;
        pendingSlot = -1;
        changed.notify_all();
    }
}
} // namespace evenset
