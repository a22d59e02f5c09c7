#include "app/JobThread.h"

#include "app/LetGoThreads.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace evenset
{
// What the job thread and its owner share. The lock is held while a fraction is passed
// on, so that once the owner has let go (report emptied under the lock) no call of the
// job is still inside the owner.
struct JobThread::Link
{
    std::mutex lock;
    std::condition_variable finishedChanged;
    Progress report;
    bool finished = false;
    bool letGo = false;
};

JobThread::~JobThread()
{
    // The owner stops its job before it goes; one left running here is let go of
    // rather than waited for.
    joinWithin (0);
}

void JobThread::start (Progress report, std::function<void (const Progress& progress)> work)
{
    link = std::make_shared<Link>();
    link->report = std::move (report);

    thread = std::thread ([shared = link, work = std::move (work)]() mutable
                          {
                              {
                                  const Progress progress = [shared] (double fraction)
                                  {
                                      const std::lock_guard<std::mutex> hold (shared->lock);
                                      return shared->report != nullptr && shared->report (fraction);
                                  };
                                  work (progress);

                                  // What the work holds (files, records, the owner's safe
                                  // pointer) goes before the owner hears that it finished.
                                  work = nullptr;
                              }

                              const std::lock_guard<std::mutex> hold (shared->lock);
                              shared->finished = true;
                              if (shared->letGo)
                                  letGoThreads::finished();
                              shared->finishedChanged.notify_all();
                          });
}

bool JobThread::joinWithin (int timeoutMs)
{
    if (! thread.joinable())
        return true;

    {
        std::unique_lock<std::mutex> hold (link->lock);
        if (! link->finishedChanged.wait_for (hold, std::chrono::milliseconds (timeoutMs), [this] { return link->finished; }))
        {
            link->report = nullptr;
            link->letGo = true;
            letGoThreads::add();
            hold.unlock();

            thread.detach();
            link = nullptr;
            return false;
        }
    }

    thread.join();
    link = nullptr;
    return true;
}
} // namespace evenset
