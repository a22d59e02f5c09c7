/*
 * A millisecond clock moved by hand: counter() returns a function that gives now and counts each
 * call, and tickAfter advances now and then pumps messages until the next read.
 */
#include "support/HandClock.h"

#include "support/MessagePump.h"

namespace evenset::fixtures
{
std::function<uint32_t()> HandClock::counter()
{
    return [this]
    {
        ++reads;
        return now;
    };
}

bool HandClock::waitForNextRead (int timeoutMs)
{
    const int from = reads;
    return pumpMessagesUntil ([this, from] { return reads > from; }, timeoutMs);
}

bool HandClock::tickAfter (uint32_t ms, int timeoutMs)
{
    now += ms;
    return waitForNextRead (timeoutMs);
}
} // namespace evenset::fixtures
