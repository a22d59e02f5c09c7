#pragma once

#include <juce_core/juce_core.h>
#include <sys/types.h>

namespace evenset::bench
{
// Processor time, user and system, of every thread of this process so far, and of its
// children that have been waited for.
double processCpuSeconds();
double childrenCpuSeconds();

// Keeps processors busy with `stress-ng --cpu N` for as long as it lives, so that a
// benchmark can measure beside other programs' work. stress-ng ends with it (and, should
// this process die first, after ten minutes at the latest).
class BusyProcessors
{
public:
    explicit BusyProcessors (int count);
    ~BusyProcessors();

    bool isRunning() const { return pid > 0; }

private:
    pid_t pid = -1;

    JUCE_DECLARE_NON_COPYABLE (BusyProcessors)
};
} // namespace evenset::bench
