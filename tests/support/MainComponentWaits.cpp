/*
 * Waits on the main component's state by running the message loop. It counts plan builds by
 * replacing the plan worker's build function with one that counts, then calls buildPlan.
 */
#include "support/MainComponentWaits.h"

#include "app/MainComponent.h"
#include "app/UpdateCheck.h"
#include "support/MessagePump.h"

namespace evenset::fixtures
{
bool waitForPlan (MainComponent& main, int timeoutMs)
{
    return pumpMessagesUntil (
        [&]
        {
            // The lengths must agree, so a plan left from an earlier recording does not count as
            // arrived.
            return main.state == MainComponent::State::ready && main.plan != nullptr && main.currentAnalysis != nullptr
                   && main.plan->length == main.currentAnalysis->length;
        },
        timeoutMs);
}

bool waitForUpdateChecks (int timeoutMs)
{
    return pumpMessagesUntil ([] { return evenset::updates::unfinishedChecks() == 0; }, timeoutMs) && pumpPendingMessages();
}

PlanBuildCounter::PlanBuildCounter (MainComponent& component) : main (component)
{
    auto& worker = *main.planWorker;
    // The lambda copies the shared Counts pointer, so the counts stay alive while the worker holds
    // the function, even after this counter is gone.
    worker.build = [counts = counts, &worker] (const evenset::Analysis& analysis, evenset::PlanSettings settings)
    {
        ++counts->builds;
        counts->building = true;
        auto plan = evenset::buildPlan (analysis, settings, &worker.superseded);
        counts->building = false;
        return plan;
    };
}

int PlanBuildCounter::buildsAsked (int timeoutMs)
{
    if (! pumpMessagesUntil ([this] { return ! counts->building; }, timeoutMs))
        return -1;

    auto& worker = *main.planWorker;
    // pendingAnalysis is read under the worker's own lock.
    const juce::ScopedLock sl (worker.lock);
    return counts->builds + (worker.pendingAnalysis != nullptr ? 1 : 0);
}
} // namespace evenset::fixtures
