#include "support/MessagePump.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace juce
{
// JUCE's Linux message queue: dispatches one message, or waits for one unless told to
// return when none is pending. Defined in juce_events; the modal-loop helpers that
// would wrap it are compiled out in this project.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace evenset::fixtures
{
bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());
    const auto start = juce::Time::getMillisecondCounter();

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() - start >= (juce::uint32) timeoutMs)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

void pumpMessagesFor (int milliseconds)
{
    pumpMessagesUntil ([] { return false; }, milliseconds);
}

bool pumpPendingMessages (int timeoutMs)
{
    // The framework delivers posted messages in the order they were posted.
    auto reached = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([reached] { *reached = true; });
    return pumpMessagesUntil ([reached] { return *reached; }, timeoutMs);
}
} // namespace evenset::fixtures
