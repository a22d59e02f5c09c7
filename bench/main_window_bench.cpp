// The message thread of the main window, shown on an X display (the one in $DISPLAY,
// else an Xvfb of its own), while
// - a three-hour set is measured (the busy overlay's progress repaints on the way), and
// - the knob settings change 60 times a second for ten seconds, each change saved and a
//   plan rebuilt behind it, on that set;
// measured as the longest gap between the ticks of a 5 ms probe timer on the message
// thread (goal: never more than 50 ms). Also printed: how long the measurement took, how
// many plans arrived while the knobs turned, and how soon after the last change its plan
// was in place.
//
//   main_window_bench [folder for the cached recording]

#include "app/MainComponent.h"
#include "support/BenchDisplay.h"
#include "support/BenchRecording.h"
#include "support/MessagePump.h"
#include "window/BenchMainWindow.h"

#include <cstdio>
#include <cstdlib>

namespace
{
using evenset::bench::threadCpuMs;
using evenset::fixtures::pumpMessagesUntil;

// Ticks every 5 ms on the message thread and keeps the longest time between two ticks,
// and the most processor time the message thread used between two ticks: on a busy
// machine a gap can be the scheduler's; the processor time is the message thread's own
// work.
class Probe : private juce::Timer
{
public:
    Probe() { restart(); }

    void restart()
    {
        longest = mostWork = 0.0;
        last = juce::Time::getMillisecondCounterHiRes();
        lastCpu = threadCpuMs();
        startTimer (5);
    }

    double longestGap() const { return std::max (longest, juce::Time::getMillisecondCounterHiRes() - last); }
    double longestWork() const { return mostWork; }

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        const auto cpu = threadCpuMs();
        longest = std::max (longest, now - last);
        mostWork = std::max (mostWork, cpu - lastCpu);
        last = now;
        lastCpu = cpu;
    }

    double last = 0.0, longest = 0.0, lastCpu = 0.0, mostWork = 0.0;
};

// Turns RANGE as a drag would, 60 times a second.
class KnobTurner : private juce::Timer
{
public:
    explicit KnobTurner (MainComponent& m) : main (m) { startTimerHz (60); }
    void stop() { stopTimer(); }

    int changes = 0;
    double lastValue = 0.0;
    double lastChangeMs = 0.0;

private:
    void timerCallback() override
    {
        lastValue = 2.0 + 0.5 * (changes % 20);
        main.rangeKnob.slider.setValue (lastValue, juce::sendNotificationSync);
        lastChangeMs = juce::Time::getMillisecondCounterHiRes();
        ++changes;
    }

    MainComponent& main;
};
} // namespace

int main (int argc, char** argv)
{
    const auto set = evenset::bench::threeHourSetOnDisplay (argc, argv);
    if (set == juce::File())
        return 1;

    {
        evenset::bench::BenchMainWindow bench;
        auto& main = bench.main;

        Probe probe;
        pumpMessagesUntil ([] { return false; }, 500);

        probe.restart();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        main.openFile (set);
        pumpMessagesUntil ([&] { return main.state != MainComponent::State::measuring; }, 30 * 60 * 1000);
        const auto measured = juce::Time::getMillisecondCounterHiRes() - start;
        const auto measuringGap = probe.longestGap();
        const auto measuringWork = probe.longestWork();
        pumpMessagesUntil ([&] { return main.plan != nullptr; }, 60000);

        std::printf ("Main window, three-hour set (%s)\n", set.getFileName().toRawUTF8());
        std::printf ("  measured in %.1f s\n", measured / 1000.0);
        std::printf ("  longest message-thread gap while measuring:       %5.1f ms   (goal 50 ms)\n"
                     "    its longest stretch of work between two ticks:  %5.1f ms of processor time\n",
                     measuringGap, measuringWork);

        int plans = 0;
        auto lastPlan = main.plan;
        probe.restart();
        double settled = 0.0;
        {
            KnobTurner turner (main);
            pumpMessagesUntil ([&]
                               {
                                   if (main.plan != lastPlan)
                                   {
                                       lastPlan = main.plan;
                                       ++plans;
                                   }
                                   return turner.changes >= 600;
                               },
                               60000);
            const auto knobGap = probe.longestGap();
            const auto knobWork = probe.longestWork();
            const auto lastValue = (float) turner.lastValue;
            const auto lastChange = turner.lastChangeMs;
            const auto changes = turner.changes;
            turner.stop();

            // Wait for the plan of the last value.
            pumpMessagesUntil ([&] { return main.plan != nullptr && main.plan->settings.rangeDb == lastValue; }, 60000);
            settled = juce::Time::getMillisecondCounterHiRes() - lastChange;

            std::printf ("  longest message-thread gap while the knobs turn:  %5.1f ms   (goal 50 ms)\n"
                         "    its longest stretch of work between two ticks:  %5.1f ms of processor time\n",
                         knobGap, knobWork);
            std::printf ("  %d knob changes in %.1f s; %d plans arrived meanwhile; the last change's plan %.0f ms after it\n",
                         changes, changes / 60.0, plans, settled);
        }
    }
    return 0;
}
