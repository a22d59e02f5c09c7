#pragma once

// A millisecond counter that a test moves by hand, for code that reads the time through
// a function it is given (the Player's retirement of plans, the output meter's
// ballistics). Every read is counted, so that a test can wait until a timer of the code
// under test has ticked and read it.

#include <cstdint>
#include <functional>

namespace evenset::fixtures
{
class HandClock
{
public:
    // The counter, read through this clock: the clock must outlive the code's reads.
    std::function<uint32_t()> counter();

    // Runs the message loop until the counter has been read again; false after timeoutMs.
    bool waitForNextRead (int timeoutMs = 30000);

    // Moves the counter on by ms, then waits for its next read.
    bool tickAfter (uint32_t ms, int timeoutMs = 30000);

    uint32_t now = 100000; // moved by the test
    int reads = 0;
};
} // namespace evenset::fixtures
