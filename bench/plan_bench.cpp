// Plan build time on three-hour sets: every knob turn rebuilds the plan, so the build
// must stay quick on the longest recordings.
//
// First the row: a three-hour set at 44.1 kHz with about 15 % of its 32-sample steps
// limited, ten plans in a row as the plan thread builds them while a knob turns (each
// with another target, through one PlanMemory, each let go of before the next as the
// program does once the player has moved on): the first plan, which fills fresh memory,
// and the median and slowest of the nine after it beside the goal (100 ms), with huge
// pages (where the system gives them) and without (turned off for the process).
//
// Then sets at 44.1 and 192 kHz, each with the limiter idle, busy on a few percent of
// the steps and on about 15 %: the median build time of the three ride styles on one
// core, the limiter's share of the steps, and the peak memory; and what a fresh limiter
// curve alone costs to fill.

#include "engine/HugePages.h"
#include "engine/Plan.h"
#include "engine/PlanMemory.h"
#include "support/BenchRecording.h"
#include "support/SyntheticAnalysis.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <sys/prctl.h>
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

// Dance music's peaks: each beat (118 to 132 per minute, by track) opens with a kick
// whose first 4 ms reach the stretch's peak; the steps between stay bodyDb below it and
// vary. Only the kicks give the limiter work, as in a real set.
void putPeaksOnTheBeat (evenset::Analysis& a, const std::vector<evenset::fixtures::Stretch>& set, float bodyDb)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<float> share (0.3f, 1.0f), tempo (118.0f, 132.0f);
    const float body = std::pow (10.0f, bodyDb / 20.0f);
    const double stepsPerSecond = a.sampleRate / 32.0;
    const double kickSteps = 0.004 * stepsPerSecond;
    double start = 0.0;
    for (const auto& stretch : set)
    {
        const auto first = static_cast<size_t> (start * stepsPerSecond);
        const auto end = std::min (a.peak32.size(), static_cast<size_t> ((start + stretch.seconds) * stepsPerSecond));
        const double beatSteps = 60.0 / tempo (random) * stepsPerSecond;
        const float top = stretch.lufs < -150.0f ? 0.0f : std::pow (10.0f, stretch.peakDb / 20.0f);
        for (size_t k = first; k < end; ++k)
            a.peak32[k] = std::fmod (static_cast<double> (k - first), beatSteps) < kickSteps ? top : top * body * share (random);
        start += stretch.seconds;
    }
}

struct Scenario
{
    const char* name;
    bool masteredHot; // peaks on the beat, tracks mastered hot; otherwise spread, 4-8 dB of crest
    float limitDb;    // the LIMIT knob: how far the ride may push peaks into the limiter
    float targetLufs; // a manual target; 0 for the automatic one
};

struct Timing
{
    double medianMs, minMs, maxMs, cpuMedianMs;
    float limiterPercent, anyLimitingPercent;
};

Timing timeBuilds (const evenset::Analysis& record, const Scenario& scenario, int buildsPerStyle)
{
    std::vector<double> ms, cpuMs;
    Timing t {};
    const auto memory = std::make_shared<evenset::PlanMemory>();
    for (auto ride : { evenset::PlanSettings::smoothRide, evenset::PlanSettings::normalRide, evenset::PlanSettings::tightRide })
    {
        evenset::PlanSettings settings;
        settings.ride = ride;
        settings.limitDb = scenario.limitDb;
        settings.autoTarget = scenario.targetLufs == 0.0f;
        settings.targetLufs = scenario.targetLufs;
        settings.fadeInSeconds = 10.0f;
        settings.fadeOutSeconds = 20.0f;
        for (int i = 0; i < buildsPerStyle; ++i)
        {
            const std::clock_t cpuBegin = std::clock();
            const auto begin = std::chrono::steady_clock::now();
            const auto plan = evenset::buildPlan (record, settings, nullptr, memory);
            const auto end = std::chrono::steady_clock::now();
            cpuMs.push_back (1000.0 * static_cast<double> (std::clock() - cpuBegin) / CLOCKS_PER_SEC);
            ms.push_back (std::chrono::duration<double, std::milli> (end - begin).count());
            if (ride == evenset::PlanSettings::normalRide && i == 0)
            {
                const auto limited = std::count_if (plan->limiterGain.begin(), plan->limiterGain.end(), [] (float g) { return g < 1.0f; });
                t.limiterPercent = plan->limiterPercent;
                t.anyLimitingPercent = 100.0f * static_cast<float> (limited) / static_cast<float> (plan->limiterGain.size());
            }
        }
    }
    std::sort (ms.begin(), ms.end());
    std::sort (cpuMs.begin(), cpuMs.end());
    t.medianMs = ms[ms.size() / 2];
    t.minMs = ms.front();
    t.maxMs = ms.back();
    t.cpuMedianMs = cpuMs[cpuMs.size() / 2];
    return t;
}
bool hugePagesOffered()
{
    const auto setting = juce::File ("/sys/kernel/mm/transparent_hugepage/enabled").loadFileAsString();
    return setting.contains ("[always]") || setting.contains ("[madvise]");
}

// Ten plans in a row on the set, as the TARGET knob turns by a hundredth of a LU each.
void planRow (const evenset::Analysis& record, const char* pages)
{
    const auto memory = std::make_shared<evenset::PlanMemory>();
    evenset::PlanSettings settings;
    settings.limitDb = 3.0f;
    settings.autoTarget = false;
    settings.fadeInSeconds = 10.0f;
    settings.fadeOutSeconds = 20.0f;
    double firstMs = 0.0;
    std::vector<double> laterMs, laterCpuMs;
    float limited = 0.0f;
    for (int i = 0; i < 10; ++i)
    {
        settings.targetLufs = -8.0f + 0.01f * static_cast<float> (i);
        const double cpu = evenset::bench::threadCpuMs();
        const auto begin = std::chrono::steady_clock::now();
        const auto plan = evenset::buildPlan (record, settings, nullptr, memory);
        const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - begin).count();
        if (i == 0)
        {
            firstMs = ms;
            limited = plan->limiterPercent;
        }
        else
        {
            laterMs.push_back (ms);
            laterCpuMs.push_back (evenset::bench::threadCpuMs() - cpu);
        }
    }
    std::printf ("plan, 3 h set, %4.1f %% of steps limited, %-22s first %6.1f ms   after it: median %6.1f ms (CPU %6.1f), slowest %6.1f ms   goal <= 100 ms\n",
                 limited, pages, firstMs, evenset::bench::median (laterMs), evenset::bench::median (laterCpuMs),
                 *std::max_element (laterMs.begin(), laterMs.end()));
}

void planRows()
{
    evenset::fixtures::SyntheticOptions options;
    options.jitterDb = 3.0f;
    options.seed = 11;
    const auto set = evenset::fixtures::djSet (180.0 * 60.0, 5, true);
    evenset::Analysis record = evenset::fixtures::makeAnalysis (set, options);
    putPeaksOnTheBeat (record, set, -6.0f);

    std::printf ("load average %s\n", evenset::bench::loadAverage().toRawUTF8());
    if (hugePagesOffered())
        planRow (record, "with huge pages:");
    else
        std::printf ("(the system gives no huge pages)\n");
    prctl (PR_SET_THP_DISABLE, 1, 0, 0, 0);
    planRow (record, "without huge pages:");
    std::printf ("load average %s\n\n", evenset::bench::loadAverage().toRawUTF8());
}
} // namespace

// Arguments: the set's length in minutes (180), the builds per ride style (3), and
// optionally "44" or "192" for one rate only; "row" for the row alone.
int main (int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof (argv[1]) : 180.0;
    const int builds = argc > 2 ? std::max (std::atoi (argv[2]), 1) : 3;
    const char* onlyRate = argc > 3 ? argv[3] : "";

    planRows();
    if (juce::String (argc > 1 ? argv[1] : "") == "row")
        return 0;

    const Scenario scenarios[] = {
        { "limiter idle", false, 1.0f, 0.0f },
        { "a few % limited", true, 1.5f, 0.0f },
        { "about 15 % limited", true, 3.0f, -8.0f },
    };
    const double goal44Ms = 150.0 * minutes / 180.0;

    std::printf ("median of %d builds per ride style (smooth, normal, tight), %.0f min sets, one core\n", builds, minutes);
    for (const double rate : { 44100.0, 192000.0 })
    {
        if (*onlyRate != 0 && std::atof (onlyRate) != std::floor (rate / 1000.0))
            continue;
        const double goalMs = rate == 44100.0 ? goal44Ms : 4.4 * goal44Ms;
        evenset::fixtures::SyntheticOptions options;
        options.jitterDb = 3.0f;
        options.seed = 11;
        options.sampleRate = rate;
        std::printf ("\n%.0f Hz, peak memory before the sets %.1f MiB\n", rate, peakResidentMiB());
        for (const auto& scenario : scenarios)
        {
            const auto set = evenset::fixtures::djSet (minutes * 60.0, 5, scenario.masteredHot);
            evenset::Analysis record = evenset::fixtures::makeAnalysis (set, options);
            if (scenario.masteredHot)
                putPeaksOnTheBeat (record, set, -6.0f);
            const Timing t = timeBuilds (record, scenario, builds);
            std::printf ("  %-20s %7.1f ms (min %6.1f, max %6.1f; CPU %6.1f)  goal %6.0f ms   limited > 0.5 dB on %5.2f %% of steps, at all on %5.2f %%\n",
                         scenario.name, t.medianMs, t.minMs, t.maxMs, t.cpuMedianMs, goalMs, t.limiterPercent, t.anyLimitingPercent);
        }
    }

    // Playback and export ask the plan for the gain of every sample, block by block.
    {
        evenset::fixtures::SyntheticOptions options;
        options.jitterDb = 3.0f;
        options.seed = 11;
        const auto set = evenset::fixtures::djSet (minutes * 60.0, 5, true);
        evenset::Analysis record = evenset::fixtures::makeAnalysis (set, options);
        putPeaksOnTheBeat (record, set, -6.0f);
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
        std::printf ("\ngain of every sample at 44.1 kHz, blocks of 65536: %.2f s for the set, %.2f ns a sample (check %.1f)\n",
                     best, 1e9 * best / static_cast<double> (plan->length), sum);

        // Part of each build is the first touch of the plan's fresh limiter curve.
        for (const bool huge : { false, true })
        {
            std::vector<double> touchMs;
            for (int i = 0; i < 5; ++i)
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
    }

    std::printf ("peak resident memory: %.1f MiB\n", peakResidentMiB());
    return 0;
}
