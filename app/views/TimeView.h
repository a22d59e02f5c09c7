#pragma once

#include "app/views/WaveformSummary.h"
#include "engine/Analysis.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdint>
#include <memory>

// What the ride view and the cut view share: a measured part laid out over time along a
// plot, one pixel column per stretch of time; the visible range and how the user moves it
// (the wheel, a pinch, a double-click, the scrollbar); the time ruler; and the playhead,
// which turns the page when it runs out of view.
class TimeView : public juce::Component
{
public:
    ~TimeView() override;

    // Seconds in the part: its length over its rate (0 when the rate is not positive), or
    // 1 without an analysis.
    double totalSeconds() const;

    // Every time label of the view prints hours once the part lasts an hour.
    bool showsHours() const { return totalSeconds() >= 3600.0; }

    // The visible-range rule: the length is kept within min (total, 10) .. total, then the
    // start within 0 .. max (total - length, 0). The columns go stale; the view repaints.
    void setViewRange (double start, double length);
    void showWhole();

    // Scales the visible length by the factor about the time under x.
    void zoomAround (float x, double factor);

    double getViewStart() const { return viewStart; }
    double getViewLength() const { return viewLength; }
    // The summary of the analysis's waveform; null without an analysis.
    const std::shared_ptr<const WaveformSummary>& getSummary() const { return summary; }

    bool isZoomed() const { return viewLength < totalSeconds() - 0.001; }
    double getPlayhead() const { return playhead; }

    // Between seconds and x over the plot.
    float timeToX (double seconds) const;
    double xToTime (float x) const;

    juce::Rectangle<int> getPlotArea() const { return plot; }
    juce::Rectangle<int> getScrollbarArea() const { return scrollbarArea; }

    // A double-click shows the whole part. With an analysis, Shift or a mostly horizontal
    // wheel scrolls by 0.6 of the view per unit, a vertical wheel zooms about the pointer by
    // exp (-dy * 1.2), and a pinch zooms about the pointer by 1 / scale.
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void mouseMagnify (const juce::MouseEvent& e, float scaleFactor) override;

    // The ruler's step: the first of 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800 and
    // 3600 s that is at least 70 px wide for this view length over this plot width.
    static double rulerStep (double viewLength, int plotWidth);

protected:
    TimeView();

    // Takes the analysis (may be null) with the summary of its waveform, and shows the
    // whole part. Leaves the playhead alone. A summary that is not the analysis's own (or
    // none) is made here.
    void setRecording (std::shared_ptr<const evenset::Analysis> newAnalysis,
                       std::shared_ptr<const WaveformSummary> newSummary = nullptr);

    // Where the plot and the scrollbar lie; set by the view's layout.
    void setPlotArea (juce::Rectangle<int> area);

    // The 32-sample blocks under pixel column i of n: first .. end - 1, at least one block
    // and within the analysis (there must be one).
    juce::Range<int64_t> blocksOfColumn (int i, int n) const;

    // A press while zoomed on the scrollbar, widened by slack px above and below: holds the
    // thumb where it was hit (or at its middle when the press is beside it) and moves the
    // view at once as a drag would. Returns whether the press hit the bar.
    bool grabThumb (juce::Point<float> position, int slack);

    // A drag of the held thumb to the pointer's x.
    void dragThumb (float x);

    // Moves the playhead. When the old playhead was in view, turning is allowed and the new
    // one lies outside the view, the page turns so that the playhead stands a tenth of the
    // view from the left (within the visible-range rule). Returns whether it turned.
    bool movePlayhead (double seconds, bool mayTurnPage);

    // Half the width of the playhead's widest mark (the ride view's triangle on the ruler).
    static constexpr float playheadHalfWidth = 5.0f;

    // Repaints the stripe that covers the playhead's marks at two positions, the one it
    // leaves and the one it takes, between top and bottom.
    void repaintPlayheadStripe (float oldX, float newX, int top, int bottom);

    // The pixel columns a paint must draw: those under the clip, one more on each side.
    juce::Range<int> columnsInClip (const juce::Graphics& g) const;

    // Grid lines over the plot, ticks and time labels in the ruler area.
    void drawTimeRuler (juce::Graphics& g, juce::Rectangle<int> ruler) const;

    // A waveform, one bar pair per pixel column: the peak bar at alpha 0.32 and over it the
    // mean bar at alpha 0.9, both centred on cy, 2 min (peak, 1) half and 2 min (rms 1.41, 1)
    // half high. peakAndRms (i) gives column i's linear peak and root-mean-square.
    template <typename PeakAndRms>
    void drawWaveformBars (juce::Graphics& g, float cy, float half, juce::Colour colour, juce::Range<int> range,
                           PeakAndRms&& peakAndRms) const
    {
        // Solid one-pixel rectangles take the renderer's fast path; columns never overlap,
        // so all peak bars can go before all mean bars.
        const auto left = (float) plot.getX();
        for (const auto pass : { 0, 1 })
        {
            g.setColour (colour.withAlpha (pass == 0 ? 0.32f : 0.9f));
            for (auto i = range.getStart(); i < range.getEnd(); ++i)
            {
                const auto [peak, rms] = peakAndRms (i);
                const auto h = (pass == 0 ? std::min (peak, 1.0f) : std::min (rms * 1.41f, 1.0f)) * half;
                if (h > 0.0f)
                    g.fillRect (juce::Rectangle<float> (left + (float) i, cy - h, 1.0f, 2.0f * h));
            }
        }
    }

    std::shared_ptr<const evenset::Analysis> analysis;
    std::shared_ptr<const WaveformSummary> summary;
    double playhead = 0.0;
    double viewStart = 0.0;
    double viewLength = 1.0;
    bool columnsValid = false;
    juce::Rectangle<int> scrollbarArea;
    float thumbGrab = 0.0f;

private:
    // A view length held within min (total, 10) .. total.
    double allowedLength (double length) const;

    juce::Rectangle<int> plot;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimeView)
};
