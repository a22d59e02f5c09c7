/*
 * Process-wide atomic counters of let-go threads: add raises the running count and marks any for
 * good, and finished lowers the count.
 */
#include "app/LetGoThreads.h"

#include <atomic>

namespace evenset::letGoThreads
{
namespace
{
std::atomic<bool> anyLetGo { false };
std::atomic<int> runningLetGo { 0 };
} // namespace

void add()
{
    ++runningLetGo;
    anyLetGo = true;
}

void finished()
{
    --runningLetGo;
}

bool any()
{
    return anyLetGo;
}

int running()
{
    return runningLetGo;
}
} // namespace evenset::letGoThreads
