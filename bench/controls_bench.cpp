// The main window's controls on a three-hour set, in a window on an X display (the one
// in $DISPLAY, else an Xvfb of its own):
// - RANGE dragged with the mouse, 60 drag events a second for a second: how long after
//   the last drag event the ride view is painted with the plan for the last position
//   (goal: 200 ms), and how many plans were drawn while the knob turned;
// - the 33 ms timer while the set plays (a simulated output pulling blocks in real
//   time): how much of the message thread one tick costs, its own work and the painting
//   it causes, in the ride view, the before/after view and the cut view, at the window's
//   first size and nearly full screen (goal: 5 ms).
//
//   controls_bench [folder for the cached recording]

#include "app/MainComponent.h"
#include "support/BenchDisplay.h"
#include "support/BenchRecording.h"
#include "support/ComponentRendering.h"
#include "support/MessagePump.h"
#include "window/BenchMainWindow.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace juce
{
// JUCE's Linux message queue: dispatches one message, waiting for one unless told to
// return when none is pending (defined in juce_events).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using evenset::bench::threadCpuMs;
using evenset::fixtures::pumpMessagesFor;
using evenset::fixtures::pumpMessagesUntil;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Runs the message loop as the program does, asleep until something arrives (the tests'
// pump polls, which would be counted as the message thread's work).
void runMessageLoopFor (int milliseconds)
{
    const auto end = nowMs() + milliseconds;
    while (nowMs() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

struct Figures
{
    double mean = 0.0, p99 = 0.0, max = 0.0;
};

Figures figuresOf (std::vector<double> values)
{
    Figures f;
    if (values.empty())
        return f;
    std::sort (values.begin(), values.end());
    for (auto v : values)
        f.mean += v;
    f.mean /= (double) values.size();
    f.p99 = values[std::min (values.size() - 1, (size_t) ((double) values.size() * 0.99))];
    f.max = values.back();
    return f;
}

// A transparent layer over the views that notes when that area was last painted and
// which plan the main component held then: the ride view under it paints in the same
// pass.
class PaintProbe : public juce::Component
{
public:
    explicit PaintProbe (MainComponent& m) : main (m)
    {
        setInterceptsMouseClicks (false, false);
        setOpaque (false);
    }

    void paint (juce::Graphics&) override
    {
        lastPaintMs = nowMs();
        lastPaintPlan = main.plan.get();
    }

    MainComponent& main;
    double lastPaintMs = 0.0;
    const evenset::Plan* lastPaintPlan = nullptr;
};

// Plays the part of an audio device: prepares the player, then pulls 512-sample blocks
// at the pace of a 44.1 kHz output on a thread of its own.
class SimulatedOutput
{
public:
    explicit SimulatedOutput (Player& p) : player (p) { player.prepareToPlay (blockSize, rate); }
    ~SimulatedOutput() { stop(); }

    void start()
    {
        running = true;
        thread = std::thread ([this]
                              {
                                  juce::AudioBuffer<float> block (2, blockSize);
                                  auto next = std::chrono::steady_clock::now();
                                  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                                      std::chrono::duration<double> (blockSize / rate));
                                  while (running)
                                  {
                                      block.clear();
                                      player.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, blockSize));
                                      next += period;
                                      std::this_thread::sleep_until (next);
                                  }
                              });
    }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

private:
    static constexpr int blockSize = 512;
    static constexpr double rate = 44100.0;
    Player& player;
    std::atomic<bool> running { false };
    std::thread thread;
};

// Calls the main component's timer callback every 33 ms in place of its own timer, and
// notes for each tick the callback's own time and the message thread's CPU time since
// the previous tick (the tick, the painting it caused, and anything else the thread did).
class TickDriver : private juce::Timer
{
public:
    explicit TickDriver (MainComponent& m) : main (m)
    {
        lastCpuMs = threadCpuMs();
        startTimer (33);
    }
    ~TickDriver() override { stopTimer(); }

    std::vector<double> callbackMs, periodCpuMs;

private:
    void timerCallback() override
    {
        const auto cpu = threadCpuMs();
        periodCpuMs.push_back (cpu - lastCpuMs);
        const auto start = nowMs();
        main.timerCallback();
        callbackMs.push_back (nowMs() - start);
        lastCpuMs = cpu;
    }

    MainComponent& main;
    double lastCpuMs = 0.0;
};

// RANGE dragged up by `pixels` in `events` drag events at 60 a second; returns the time
// from the last drag event to the first paint of the views with the plan for the last
// position, or a negative number when that plan never came.
double dragRange (MainComponent& main, PaintProbe& probe, float pixels, int events, int& plansMeanwhile)
{
    auto& slider = main.rangeKnob.slider;
    const auto down = slider.getLocalBounds().getCentre().toFloat();
    const auto event = [&] (juce::Point<float> at, juce::ModifierKeys mods)
    { return evenset::testing::mouseEventAt (slider, at, mods, 1, down); };
    const juce::ModifierKeys held (juce::ModifierKeys::leftButtonModifier);

    plansMeanwhile = 0;
    auto lastPlan = main.plan.get();
    const auto countPlans = [&]
    {
        if (main.plan.get() != lastPlan)
        {
            lastPlan = main.plan.get();
            ++plansMeanwhile;
        }
    };

    slider.mouseDown (event (down, held));
    double lastDragMs = 0.0;
    juce::Point<float> at = down;
    for (int i = 1; i <= events; ++i)
    {
        const auto due = nowMs() + 1000.0 / 60.0;
        at = down.translated (0.0f, -pixels * (float) i / (float) events);
        slider.mouseDrag (event (at, held));
        lastDragMs = nowMs();
        pumpMessagesUntil ([&] { countPlans(); return nowMs() >= due; }, 100);
    }
    slider.mouseUp (event (at, {}));

    const auto wanted = (float) slider.getValue();
    const bool drawn = pumpMessagesUntil ([&]
                                          {
                                              countPlans();
                                              return main.plan != nullptr && main.plan->settings.rangeDb == wanted
                                                     && probe.lastPaintPlan == main.plan.get()
                                                     && probe.lastPaintMs > lastDragMs;
                                          },
                                          30000);
    return drawn ? probe.lastPaintMs - lastDragMs : -1.0;
}
} // namespace

int main (int argc, char** argv)
{
    const auto set = evenset::bench::threeHourSetOnDisplay (argc, argv);
    if (set == juce::File())
        return 1;

    {
        evenset::bench::BenchMainWindow bench;
        auto& main = bench.main;
        auto& window = bench.window;
        SimulatedOutput output (*main.player);

        PaintProbe probe (main);
        main.addAndMakeVisible (probe);
        probe.setBounds (main.getViewArea());

        main.openFile (set);
        pumpMessagesUntil ([&] { return main.state != MainComponent::State::measuring; }, 30 * 60 * 1000);
        pumpMessagesUntil ([&] { return main.plan != nullptr; }, 60000);
        if (main.plan == nullptr)
        {
            std::printf ("the set was not measured and planned\n");
            return 1;
        }

        std::printf ("Controls on a three-hour set (%s)\n", set.getFileName().toRawUTF8());

        // One plan on its own, for comparison: the last position's plan can be drawn no
        // sooner than a build after the knob stops.
        {
            std::vector<double> builds;
            for (int i = 0; i < 5; ++i)
            {
                const auto start = nowMs();
                const auto plan = evenset::buildPlan (*main.currentAnalysis, main.settings);
                builds.push_back (nowMs() - start);
            }
            const auto b = figuresOf (builds);
            std::printf ("  one plan built alone: mean %.0f ms, longest %.0f ms (a build in progress gives way to a "
                         "request that stood %d ms)\n",
                         b.mean, b.max, MainComponent::PlanWorker::settleMs);
        }

        // The knob drags.
        std::vector<double> latencies;
        int plans = 0;
        for (int run = 0; run < 6; ++run)
        {
            main.rangeKnob.slider.setValue (2.0 + 0.5 * run, juce::sendNotificationSync);
            pumpMessagesUntil ([&] { return main.plan != nullptr && main.plan->settings.rangeDb == main.settings.rangeDb; }, 30000);
            pumpMessagesFor (300);

            int meanwhile = 0;
            const auto latency = dragRange (main, probe, 100.0f, 60, meanwhile);
            plans += meanwhile;
            if (latency < 0.0)
                std::printf ("  drag %d: the plan for the last position was never drawn\n", run + 1);
            else
                latencies.push_back (latency);
        }
        const auto drag = figuresOf (latencies);
        std::printf ("  RANGE dragged for 1 s (60 drag events) %d times, %d plans drawn during the drags\n",
                     (int) latencies.size(), plans);
        std::printf ("  last drag event to the plan drawn:  mean %5.0f ms, longest %5.0f ms   (goal 200 ms)\n", drag.mean,
                     drag.max);

        // The timer while playing.
        main.stopTimer();
        output.start();

        struct View
        {
            const char* name;
            int width, height, mode;
            bool cut;
        };
        const View views[] = {
            { "ride view, 1180 x 780", 1180, 780, RideView::rideMode, false },
            { "before/after, 1180 x 780", 1180, 780, RideView::compareMode, false },
            { "cut view, 1180 x 780", 1180, 780, RideView::rideMode, true },
            { "ride view, 1900 x 1040", 1900, 1040, RideView::rideMode, false },
            { "cut view, 1900 x 1040", 1900, 1040, RideView::rideMode, true },
        };

        std::printf ("  33 ms timer while playing (per tick: its callback; the message thread's CPU time "
                     "from one tick to the next, painting included)\n");
        for (const auto& view : views)
        {
            window.setSize (view.width, view.height);
            probe.setBounds (main.getViewArea());
            if (view.cut)
                main.setCutMode (true);
            else
            {
                main.setCutMode (false);
                main.setViewMode (view.mode);
            }
            if (view.cut)
                main.seekFromCutView (3600.0);
            else
                main.seekFromRideView (3600.0);
            if (! main.player->transport.isPlaying())
                main.togglePlay();
            pumpMessagesFor (1000);

            std::vector<double> callback, period;
            {
                TickDriver ticks (main);
                runMessageLoopFor (10000);
                callback = ticks.callbackMs;
                period = ticks.periodCpuMs;
            }
            if (! period.empty())
                period.erase (period.begin());

            const auto c = figuresOf (callback);
            const auto p = figuresOf (period);
            std::printf ("    %-26s callback mean %.2f, longest %.2f ms; thread per tick mean %.2f, 99%% %.2f, "
                         "longest %.2f ms   (goal 5 ms)\n",
                         view.name, c.mean, c.max, p.mean, p.p99, p.max);
        }

        // What one tick's repaints cost when painted alone (software renderer, into an
        // image): the output meter, the ride view's playhead stripe and the play position.
        {
            main.setCutMode (false);
            main.setViewMode (RideView::rideMode);
            window.setSize (1180, 780);
            const auto timePaint = [] (juce::Component& c, juce::Rectangle<int> area)
            {
                juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
                std::vector<double> times;
                for (int i = 0; i < 200; ++i)
                {
                    juce::Graphics g (image);
                    g.reduceClipRegion (area);
                    const auto start = nowMs();
                    c.paintEntireComponent (g, true);
                    times.push_back (nowMs() - start);
                }
                return figuresOf (times).mean;
            };
            const auto stripe = juce::Rectangle<int> (main.rideView.getWidth() / 2, 0, 4, main.rideView.getHeight());
            std::printf ("    painted alone: output meter %.2f ms, ride view playhead stripe %.2f ms, play position %.2f ms\n",
                         timePaint (main.outputMeter, main.outputMeter.getLocalBounds()), timePaint (main.rideView, stripe),
                         timePaint (main, main.getPlayPositionArea()));
        }

        output.stop();
        main.player->transport.stop();
    }
    return 0;
}
