// Plan build time on a three-hour set at 44.1 kHz (or another length): every knob turn
// rebuilds the plan, so the build must stay quick on the longest recordings. Prints the
// median build time of each ride style on one core and the peak memory.
//
// Each build fills a fresh limiter curve of one float per 32 samples (57 MiB for three
// hours), advised for huge pages; where the system makes the first touch of new memory
// slow and gives no huge pages, that dominates. To see the computation alone, let the
// allocator keep and reuse freed memory:
//   GLIBC_TUNABLES=glibc.malloc.mmap_threshold=4294967295:glibc.malloc.trim_threshold=4294967295 build/bench/plan_bench

#include "engine/HugePages.h"
#include "engine/Plan.h"
#include "support/SyntheticAnalysis.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>
#include <vector>

namespace
{
double peakResidentMiB()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return static_cast<double> (usage.ru_maxrss) / 1024.0;
}

} // namespace

// Arguments: the set's length in minutes (180) and the builds per ride style (9).
int main (int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof (argv[1]) : 180.0;
    const int builds = argc > 2 ? std::max (std::atoi (argv[2]), 1) : 9;
    evenset::fixtures::SyntheticOptions options;
    options.jitterDb = 3.0f;
    options.seed = 11;
    const evenset::Analysis record = evenset::fixtures::makeAnalysis (evenset::fixtures::djSet (minutes * 60.0, 5), options);
    const double recordMiB = peakResidentMiB();
    std::printf ("record: %.1f min at %.0f Hz, %zu blocks, %zu steps of 32 samples, %d hops\n",
                 static_cast<double> (record.length) / record.sampleRate / 60.0, record.sampleRate,
                 record.blockPower.size(), record.peak32.size(), record.numHops());
    std::printf ("peak resident memory with the record loaded: %.1f MiB\n", recordMiB);

    const char* styles[] = { "smooth", "normal", "tight" };
    for (int ride = 0; ride < 3; ++ride)
    {
        evenset::PlanSettings settings;
        settings.ride = ride;
        settings.fadeInSeconds = 10.0f;
        settings.fadeOutSeconds = 20.0f;
        std::vector<double> ms, cpuMs;
        float check = 0.0f;
        for (int i = 0; i < builds; ++i)
        {
            const std::clock_t cpuBegin = std::clock();
            const auto begin = std::chrono::steady_clock::now();
            const auto plan = evenset::buildPlan (record, settings);
            const auto end = std::chrono::steady_clock::now();
            cpuMs.push_back (1000.0 * static_cast<double> (std::clock() - cpuBegin) / CLOCKS_PER_SEC);
            ms.push_back (std::chrono::duration<double, std::milli> (end - begin).count());
            check += plan->loudnessAfter;
        }
        std::sort (ms.begin(), ms.end());
        std::sort (cpuMs.begin(), cpuMs.end());
        std::printf ("%-7s median %7.1f ms wall, %7.1f ms CPU  (wall min %7.1f, max %7.1f over %d builds; after %.2f LUFS)\n",
                     styles[ride], ms[builds / 2], cpuMs[builds / 2], ms.front(), ms.back(), builds, check / builds);
    }
    // Part of each build is the first touch of the plan's fresh limiter curve (one float
    // per step): what allocating and filling a vector of that size costs on its own.
    // Playback and export ask the plan for the gain of every sample, block by block.
    {
        evenset::PlanSettings settings;
        settings.fadeInSeconds = 10.0f;
        settings.fadeOutSeconds = 20.0f;
        const auto plan = evenset::buildPlan (record, settings);
        std::vector<float> gains (65536);
        double best = 1e30, sum = 0.0;
        for (int round = 0; round < 3; ++round)
        {
            const auto begin = std::chrono::steady_clock::now();
            for (int64_t pos = 0; pos < plan->length; pos += 65536)
            {
                const auto n = static_cast<int32_t> (std::min<int64_t> (65536, plan->length - pos));
                plan->getGains (gains.data(), n, pos);
                sum += gains[0];
            }
            best = std::min (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - begin).count());
        }
        std::printf ("gain of every sample, blocks of 65536: %.2f s for the set, %.2f ns a sample (check %.1f)\n",
                     best, 1e9 * best / static_cast<double> (plan->length), sum);
    }

    for (const bool huge : { false, true })
    {
        std::vector<double> touchMs;
        for (int i = 0; i < builds; ++i)
        {
            const auto begin = std::chrono::steady_clock::now();
            std::vector<float> curve;
            if (huge)
                evenset::reserveOnHugePages (curve, record.peak32.size());
            curve.assign (record.peak32.size(), 1.0f);
            const auto end = std::chrono::steady_clock::now();
            touchMs.push_back (std::chrono::duration<double, std::milli> (end - begin).count() + 0.0 * curve[curve.size() / 2]);
        }
        std::sort (touchMs.begin(), touchMs.end());
        std::printf ("fresh %.1f MiB limiter curve alone, %s: median %.1f ms to allocate and fill\n",
                     static_cast<double> (record.peak32.size() * sizeof (float)) / (1024.0 * 1024.0),
                     huge ? "advised for huge pages" : "plain pages", touchMs[touchMs.size() / 2]);
    }

    const double peakMiB = peakResidentMiB();
    std::printf ("peak resident memory after the builds: %.1f MiB (%.1f MiB above the record)\n",
                 peakMiB, peakMiB - recordMiB);
    return 0;
}
