#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace evenset
{
// A call that a file system that stopped answering (a network share gone away) may hold
// for as long as it likes, made on a thread of its own so that its caller waits for it
// a bounded time. A call its waiter gave up on is let go of: it goes on by itself, and
// its result is kept for whoever still holds the call when it ends (and dropped with the
// call, on its thread, when nobody does).
template <typename Result>
class BoundedCall
{
public:
    // Hooks for the process's count of threads let go of: letGo runs on the waiter's
    // thread the first time a wait gives up, ended on the call's thread when a call let go
    // of ends.
    struct LetGoHooks
    {
        std::function<void()> letGo, ended;
    };

    // Starts work on a thread of its own (here, when no thread can be had).
    static std::shared_ptr<BoundedCall> start (std::function<Result()> work, LetGoHooks hooks = {})
    {
        auto call = std::make_shared<BoundedCall>();
        call->hooks = std::move (hooks);
        auto run = [call, work] { call->finish (work()); };
        try
        {
            std::thread (run).detach();
        }
        catch (const std::system_error&)
        {
            run();
        }
        return call;
    }

    // Waits up to timeoutMs: true once the call has ended. False lets it go.
    bool waitFor (int timeoutMs)
    {
        std::unique_lock<std::mutex> hold (lock);
        if (done.wait_for (hold, std::chrono::milliseconds (timeoutMs), [this] { return hasEnded; }))
            return true;

        if (! letGo)
        {
            letGo = true;
            if (hooks.letGo)
                hooks.letGo();
        }
        return false;
    }

    bool ended() const
    {
        const std::lock_guard<std::mutex> hold (lock);
        return hasEnded;
    }

    // What the call gave; only once it has ended.
    Result& result() { return value; }

private:
    void finish (Result result)
    {
        const std::lock_guard<std::mutex> hold (lock);
        value = std::move (result);
        hasEnded = true;
        if (letGo && hooks.ended)
            hooks.ended();
        done.notify_all();
    }

    mutable std::mutex lock;
    std::condition_variable done;
    bool hasEnded = false;
    bool letGo = false;
    LetGoHooks hooks;
    Result value {};
};
} // namespace evenset
