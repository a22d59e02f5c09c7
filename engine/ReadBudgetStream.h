#pragma once

#include <juce_core/juce_core.h>
#include <memory>

namespace evenset
{
// An input stream that stops delivering bytes once a budget is spent. A decoder that
// loops on damaged data (reading, jumping back and reading again) ends at the budget
// with an end of stream instead of running forever; the owner sets a new budget for
// each read it asks of the decoder and asks afterwards whether it ran out.
class ReadBudgetStream : public juce::InputStream
{
public:
    explicit ReadBudgetStream (std::unique_ptr<juce::InputStream> source);

    // Bytes that may be read from now on; clears the ran-out mark.
    void setBudget (juce::int64 bytes);
    bool ranOut() const { return exhausted; }

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

private:
    std::unique_ptr<juce::InputStream> source;
    juce::int64 budget = std::numeric_limits<juce::int64>::max();
    bool exhausted = false;

    JUCE_DECLARE_NON_COPYABLE (ReadBudgetStream)
};
} // namespace evenset
