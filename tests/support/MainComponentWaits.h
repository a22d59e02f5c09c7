#pragma once

// Waiting, with the message loop running, for the main component to get somewhere.

#include <atomic>
#include <memory>

class MainComponent;

namespace evenset::fixtures
{
// Until the recording is measured and the plan for the loaded part arrived; false
// when that takes longer than timeoutMs.
bool waitForPlan (MainComponent& main, int timeoutMs = 60000);

// Until every update check started so far has posted its outcome and the outcome has
// been delivered (to the window that asked, or dropped when it is gone).
bool waitForUpdateChecks (int timeoutMs = 60000);

// Counts the builds of the main component's plan thread from its making on; they build
// as before. Make it before the requests it is to count, while the plan thread is idle.
class PlanBuildCounter
{
public:
    explicit PlanBuildCounter (MainComponent& main);

    // The builds asked for so far: those started, and one more when a request waits to
    // be taken. Waits first, with the message loop running, for a build in progress to
    // end; -1 when that takes longer than timeoutMs. A request the plan thread has taken
    // in the moment before its build starts is not counted yet: a test asks once the
    // builds it expects have delivered their plans, or when it expects none.
    int buildsAsked (int timeoutMs = 60000);

private:
    struct Counts
    {
        std::atomic<int> builds { 0 };
        std::atomic<bool> building { false };
    };

    MainComponent& main;
    std::shared_ptr<Counts> counts = std::make_shared<Counts>();
};
} // namespace evenset::fixtures
