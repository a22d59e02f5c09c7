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
    counts->marker = std::make_shared<const evenset::Analysis>();
    auto& worker = *main.planWorker;
    worker.build = [counts = counts, &worker] (const evenset::Analysis& analysis, evenset::PlanSettings settings)
        -> std::shared_ptr<const evenset::Plan>
    {
        // The marker's build only shows that the requests before it were taken.
        if (&analysis == counts->marker.get())
        {
            counts->markerTaken = true;
            return nullptr;
        }

        ++counts->builds;
        return evenset::buildPlan (analysis, settings, &worker.superseded);
    };
}

int PlanBuildCounter::buildsAsked (int timeoutMs)
{
    auto& worker = *main.planWorker;
    bool waiting = false;
    {
        const juce::ScopedLock sl (worker.lock);
        waiting = worker.pendingAnalysis != nullptr;
    }

    // A request of its own, taken after every request before it: when its build starts,
    // so have theirs. (It would replace a request still waiting, which counts as asked.)
    if (! waiting)
    {
        counts->markerTaken = false;
        worker.request (counts->marker, {}, -1);
        if (! pumpMessagesUntil ([this] { return counts->markerTaken.load(); }, timeoutMs))
            return -1;
    }

    return counts->builds + (waiting ? 1 : 0);
}
} // namespace evenset::fixtures
