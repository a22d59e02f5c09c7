/*
 * Runs one writer thread that takes one block at a time. submit records the slot and wakes the
 * thread. run writes it outside the lock, then resets pendingSlot to -1, meaning idle, which
 * waitUntilIdle and the destructor wait for. A failed write stays recorded.
 */
#include "engine/BackgroundBlockWriter.h"

namespace evenset
{
BackgroundBlockWriter::BackgroundBlockWriter (std::function<bool (int, int)> write)
    : writeBlock (std::move (write)), thread ([this] { run(); })
{
}

BackgroundBlockWriter::~BackgroundBlockWriter()
{
    {
        std::unique_lock<std::mutex> guard (lock);
        // quit is set only once idle, so no handed-over block is dropped.
        changed.wait (guard, [this] { return pendingSlot < 0; });
        quit = true;
    }
    changed.notify_all();
    thread.join();
}

void BackgroundBlockWriter::submit (int slot, int numSamples)
{
    {
        std::lock_guard<std::mutex> guard (lock);
        pendingSlot = slot;
        pendingSamples = numSamples;
    }
    changed.notify_all();
}

bool BackgroundBlockWriter::waitUntilIdle()
{
    std::unique_lock<std::mutex> guard (lock);
    changed.wait (guard, [this] { return pendingSlot < 0; });
    return ! failed;
}

void BackgroundBlockWriter::run()
{
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        changed.wait (guard, [this] { return pendingSlot >= 0 || quit; });
        // Woken with no slot means quit was set.
        if (pendingSlot < 0)
            return;

        const int slot = pendingSlot;
        const int numSamples = pendingSamples;
        const bool alreadyFailed = failed;
        // The slot values are copied first, so the lock can be released while writing.
        guard.unlock();

        // After a failed write the rest are skipped: the file is thrown away anyway.
        const bool ok = alreadyFailed || writeBlock (slot, numSamples);

        guard.lock();
        failed = failed || ! ok;
        pendingSlot = -1;
        changed.notify_all();
    }
}
} // namespace evenset
