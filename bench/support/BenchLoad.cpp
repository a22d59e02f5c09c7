/*
 * Measures processor time through the process and children clocks, and runs stress-ng as a child
 * for the lifetime of a BusyProcessors. The destructor's waitpid is what lets childrenCpuSeconds
 * count stress-ng's time.
 */
#include "support/BenchLoad.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace evenset::bench
{
namespace
{
double seconds (const timeval& t)
{
    return (double) t.tv_sec + (double) t.tv_usec / 1.0e6;
}
} // namespace

double processCpuSeconds()
{
    timespec t {};
    ::clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec / 1.0e9;
}

double childrenCpuSeconds()
{
    rusage usage {};
    ::getrusage (RUSAGE_CHILDREN, &usage);
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

BusyProcessors::BusyProcessors (int count)
{
    const auto workers = std::to_string (count);
    const char* argv[] = { "stress-ng", "--cpu", workers.c_str(), "--timeout", "600", "--quiet", nullptr };
    // posix_spawnp searches PATH; on failure pid is -1, so isRunning is false and the destructor
    // does nothing.
    if (::posix_spawnp (&pid, "stress-ng", nullptr, nullptr, const_cast<char* const*> (argv), environ) != 0)
    {
        std::printf ("stress-ng could not start: install it (scripts/install-deps.sh)\n");
        pid = -1;
        return;
    }
    // Its workers take a moment to start and spread over the processors.
    ::usleep (500 * 1000);
}

BusyProcessors::~BusyProcessors()
{
    if (pid <= 0)
        return;
    ::kill (pid, SIGTERM); // stress-ng ends its workers before it ends itself
    // Reaping the child keeps it from lingering and adds its processor time to RUSAGE_CHILDREN.
    int status = 0;
    ::waitpid (pid, &status, 0);
}
} // namespace evenset::bench
