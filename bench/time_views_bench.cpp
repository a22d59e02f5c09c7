// What the ride view and the cut view cost on a three-hour stereo 44.1 kHz set (a
// synthetic measurement record), fully zoomed out over a plot 1,600 px wide, on one core:
// - rebuilding the columns after a new plan (the cut view: after a view change) and
//   painting the whole view, goal one frame at 60 Hz (16 ms);
// - one playhead step of the 33 ms timer and the repaint of the stripe it asks for,
//   goal 1 ms.
// Also printed: taking a new recording (the waveform summary), once per measurement.
#include "app/look/EvensetLookAndFeel.h"
#include "app/look/Skin.h"
#include "app/views/CutView.h"
#include "app/views/RideView.h"
#include "support/RepaintRecorder.h"
#include "support/SyntheticAnalysis.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
constexpr int plotWidth = 1600;
constexpr int viewHeight = 646; // the view area of a 1864 x 1000 window

template <typename Work>
double medianMilliseconds (int runs, Work&& work)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        work (i);
        ms.push_back (juce::Time::getMillisecondCounterHiRes() - start);
    }
    std::sort (ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Playhead steps of the 33 ms timer from 10 minutes in; each is timed with the paint of
// the area it asks to repaint (caught by the recorder; the stripe holds no child).
template <typename View>
double playheadStepMilliseconds (View& view, juce::Image& frame)
{
    {
        juce::Graphics g (frame);
        view.paintEntireComponent (g, false);
    }
    evenset::testing::RepaintRecorder repaints (view);
    double playhead = 600.0;
    return medianMilliseconds (200, [&] (int)
    {
        repaints.clear();
        playhead += 0.033;
        view.setPlayhead (playhead);
        for (const auto& area : repaints.areas())
        {
            juce::Graphics g (frame);
            g.reduceClipRegion (area);
            view.paint (g);
        }
    });
}

void print (const char* what, double ms, double goalMs)
{
    std::printf ("%-58s %8.3f ms   (goal %5.1f ms) %s\n", what, ms, goalMs, ms <= goalMs ? "" : " OVER");
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    evenset::setSkin (evenset::mediumSkin);
    EvensetLookAndFeel lnf;

    evenset::fixtures::SyntheticOptions options;
    options.jitterDb = 3.0f;
    options.seed = 11;
    auto analysis = std::make_shared<const evenset::Analysis> (
        evenset::fixtures::makeAnalysis (evenset::fixtures::djSet (3.0 * 3600.0, 5), options));

    // Two plans to alternate between, as a knob turn replaces one by the next.
    evenset::PlanSettings settings;
    settings.fadeInSeconds = 10.0f;
    settings.fadeOutSeconds = 20.0f;
    const auto planA = evenset::buildPlan (*analysis, settings);
    settings.rangeDb = 9.0f;
    const auto planB = evenset::buildPlan (*analysis, settings);
    std::printf ("record: %.1f min, %zu blocks of 32 samples; limiter down to %.1f dB, %.1f %% of steps limited\n",
                 (double) analysis->length / analysis->sampleRate / 60.0, analysis->peak32.size(), -planA->limiterMaxDb,
                 planA->limiterPercent);

    juce::Image frame (juce::Image::ARGB, plotWidth + 52, viewHeight, true);

    {
        RideView view;
        view.setLookAndFeel (&lnf);
        view.setSize (plotWidth + 52, viewHeight);
        view.setVisible (true);
        std::printf ("%-58s %8.3f ms   (once per measurement)\n", "ride view, taking the recording",
                     medianMilliseconds (3, [&] (int) { view.setAnalysis (analysis); }));

        for (int mode : { RideView::rideMode, RideView::compareMode })
        {
            view.setMode (mode);
            const auto ms = medianMilliseconds (15, [&] (int i)
            {
                view.setPlan (i % 2 == 0 ? planA : planB);
                juce::Graphics g (frame);
                view.paintEntireComponent (g, false);
            });
            print (mode == RideView::rideMode ? "ride view, new plan: columns and whole paint"
                             : "before/after view, new plan: columns and whole paint", ms, 16.0);
        }
        const auto columnsMs = medianMilliseconds (15, [&] (int i)
        {
            view.setPlan (i % 2 == 0 ? planA : planB);
            view.getColumns();
        });
        const auto paintMs = medianMilliseconds (15, [&] (int)
        {
            juce::Graphics g (frame);
            view.paintEntireComponent (g, false);
        });
        std::printf ("  columns alone %.3f ms, before/after paint alone %.3f ms\n", columnsMs, paintMs);

        // A plan that lets the ride push the peaks far over the ceiling, so that the limiter
        // works much of the time and many columns are summed block by block.
        settings.autoTarget = false;
        settings.targetLufs = -6.0f;
        settings.rangeDb = 12.0f;
        settings.limitDb = 6.0f;
        const auto limited = evenset::buildPlan (*analysis, settings);
        view.setMode (0);
        const auto limitedMs = medianMilliseconds (15, [&] (int)
        {
            view.setPlan (limited);
            juce::Graphics g (frame);
            view.paintEntireComponent (g, false);
        });
        std::printf ("(a plan limited down to %.1f dB, %.1f %% of steps by more than 0.5 dB)\n",
                     -limited->limiterMaxDb, limited->limiterPercent);
        print ("ride view, new plan with heavy limiting: columns and paint", limitedMs, 16.0);

        for (int mode : { RideView::rideMode, RideView::compareMode })
        {
            view.setMode (mode);
            print (mode == RideView::rideMode ? "ride view, playhead step and its stripe" : "before/after view, playhead step and its stripe",
                   playheadStepMilliseconds (view, frame), 1.0);
        }
        view.setLookAndFeel (nullptr);
    }

    {
        CutView view;
        view.setLookAndFeel (&lnf);
        view.setSize (plotWidth, viewHeight);
        view.setVisible (true);
        std::printf ("%-58s %8.3f ms   (once per measurement)\n", "cut view, taking the recording",
                     medianMilliseconds (3, [&] (int) { view.setAnalysis (analysis); }));

        const auto total = view.totalSeconds();
        const auto ms = medianMilliseconds (15, [&] (int i)
        {
            // The whole recording either way, which still makes the columns stale.
            view.setViewRange (i % 2 == 0 ? 0.0 : 1.0, total);
            juce::Graphics g (frame);
            view.paintEntireComponent (g, false);
        });
        print ("cut view, view change: columns and whole paint", ms, 16.0);

        print ("cut view, playhead step and its stripe", playheadStepMilliseconds (view, frame), 1.0);
        view.setLookAndFeel (nullptr);
    }
    return 0;
}
