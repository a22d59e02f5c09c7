#include "support/MainComponentWaits.h"

#include "app/MainComponent.h"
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
} // namespace evenset::fixtures
