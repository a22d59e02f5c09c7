#include "engine/ReadBudgetStream.h"

#include <algorithm>

namespace evenset
{
namespace
{
// Every call costs at least this much, so that a loop of reads that return little or
// nothing also comes to an end.
constexpr juce::int64 leastCostOfARead = 1024;
} // namespace

ReadBudgetStream::ReadBudgetStream (std::unique_ptr<juce::InputStream> sourceStream)
    : source (std::move (sourceStream))
{
}

void ReadBudgetStream::setBudget (juce::int64 bytes)
{
    budget = bytes;
    exhausted = false;
}

juce::int64 ReadBudgetStream::getTotalLength()
{
    return source->getTotalLength();
}

bool ReadBudgetStream::isExhausted()
{
    return exhausted || source->isExhausted();
}

int ReadBudgetStream::read (void* destBuffer, int maxBytesToRead)
{
    if (exhausted)
        return 0;
    if (budget <= 0)
    {
        exhausted = true;
        return 0;
    }

    const auto got = source->read (destBuffer, maxBytesToRead);
    budget -= std::max ((juce::int64) got, leastCostOfARead);
    return got;
}

juce::int64 ReadBudgetStream::getPosition()
{
    return source->getPosition();
}

bool ReadBudgetStream::setPosition (juce::int64 newPosition)
{
    return source->setPosition (newPosition);
}
} // namespace evenset
