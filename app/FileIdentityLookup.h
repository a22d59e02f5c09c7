#pragma once

#include "engine/FileIdentity.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <memory>
#include <mutex>

// Looks a file's identity up (evenset::FileIdentity::of) on a thread of its own, for the
// message thread to wait for a bounded time: on a network share that stopped answering,
// stat() waits until the share answers again, and the window must go on meanwhile (and
// quit when asked). A lookup its waiter gave up on is let go of (evenset::letGoThreads)
// and goes on by itself; its answer is still taken when it comes.
class FileIdentityLookup
{
public:
    // Starts looking the file up, or hands back the lookup of the same path that is still
    // under way (one that has not answered yet, held by the share), so that asking again
    // while a share does not answer leaves one thread waiting on it, not one per ask.
    static std::shared_ptr<FileIdentityLookup> start (const juce::File& file);

    // Waits up to timeoutMs for the answer: true once there is one. A waiter that gets
    // false lets the lookup go.
    bool waitForAnswer (int timeoutMs);

    bool answered() const;

    // The file's identity as the lookup found it; unknown until answered.
    evenset::FileIdentity identity() const;

    explicit FileIdentityLookup (const juce::File& file);

private:
    void run();

    const juce::File file;
    mutable std::mutex lock;
    std::condition_variable done;
    bool hasAnswer = false;
    bool letGo = false;
    evenset::FileIdentity found;
};
