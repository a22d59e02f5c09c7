#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace evenset
{
// Writes blocks on a thread of its own while the caller prepares the next one.
// The caller fills one of two slots, hands it over with submit, and before it
// hands over the other slot waits with waitUntilIdle, so the blocks reach the
// file in order and a slot is never filled while it is being written. The thread
// is started once; handing over a block allocates nothing.
class BackgroundBlockWriter
{
public:
    // writeBlock (slot, numSamples) runs on the writer thread; false marks a failed write.
    explicit BackgroundBlockWriter (std::function<bool (int slot, int numSamples)> writeBlock);

    // Waits for the block in hand, then ends the thread.
    ~BackgroundBlockWriter();

    // Hands a filled slot over; the previous block must have been waited for.
    void submit (int slot, int numSamples);

    // Waits until the writer has no block in hand; false once any write has failed.
    bool waitUntilIdle();

private:
    void run();

    std::function<bool (int, int)> writeBlock;
    std::mutex lock;
    std::condition_variable changed;
    int pendingSlot = -1;
    int pendingSamples = 0;
    bool failed = false;
    bool quit = false;
    std::thread thread;
};
} // namespace evenset
