#pragma once

// Waiting, with the message loop running, for the main component to get somewhere.

class MainComponent;

namespace evenset::fixtures
{
// Until the recording is measured and the plan for the loaded part arrived; false
// when that takes longer than timeoutMs.
bool waitForPlan (MainComponent& main, int timeoutMs = 60000);
} // namespace evenset::fixtures
