#include "engine/BlockWorker.h"

namespace evenset
{
BlockWorker::BlockWorker (std::function<bool (int, int)> blockJob)
    : job (std::move (blockJob)), thread ([this] { run(); })
{
}

BlockWorker::~BlockWorker()
{
    {
        std::unique_lock<std::mutex> guard (lock);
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

bool BlockWorker::waitUntilIdle()
{
    std::unique_lock<std::mutex> guard (lock);
    changed.wait (guard, [this] { return pendingSlot < 0; });
    return ! failed;
}

void BlockWorker::run()
{
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        changed.wait (guard, [this] { return pendingSlot >= 0 || quit; });
        if (pendingSlot < 0)
            return;

        const int slot = pendingSlot;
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
