#pragma once

// Runs JUCE's message loop from a test on the message thread (the test's main thread),
// so that timers and posted messages are delivered while the test waits.

#include <functional>

namespace evenset::fixtures
{
// Dispatches messages until done() returns true or timeoutMs has passed; returns
// whether done() came true. done() is checked after every dispatched message.
bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs);

// Dispatches messages for the given time.
void pumpMessagesFor (int milliseconds);

// Dispatches every message posted before the call, however long the loop takes to
// reach them: a message posted now is delivered after them. (What they post in turn
// comes after it.) False when that takes longer than timeoutMs.
bool pumpPendingMessages (int timeoutMs = 30000);
} // namespace evenset::fixtures
