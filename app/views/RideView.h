#pragma once

#include "app/views/GainedBlockSums.h"
#include "app/views/TimeView.h"
#include "engine/Plan.h"

#include <functional>
#include <memory>
#include <vector>

namespace evenset
{
// A per-hop curve at a position in entries, interpolated like interpolateHops; 0 for an
// empty curve.
float sampleCurve (const std::vector<float>& curve, double position);
} // namespace evenset

// The main display of a measured part: what the plan does to the recording over time.
// The ride view (rideMode) stacks the heard version's waveform, a loudness panel (loudness,
// target, track level before and after) and a fader-ride panel with the limiter's activity
// along its bottom; the before/after view (compareMode) shows the original's waveform above
// the leveled one. A ruler with a scrollbar runs below. The view follows the playhead, turns
// the page when it runs out of view, seeks on a click or drag, zooms and scrolls, and shows
// the values under the pointer.
class RideView : public TimeView
{
public:
    // What one pixel column of the plot shows, worked out once per view, plan and size.
    struct Column
    {
        float peakBefore = 0.0f;        // highest true peak of the column's 32-sample blocks, linear
        float rmsBefore = 0.0f;         // root of their mean power
        float peakAfter = 0.0f;         // the same after the plan's gain
        float rmsAfter = 0.0f;
        float loudnessBefore = -120.0f; // loudness of the original, LUFS
        float loudnessAfter = -120.0f;  // plus the ride
        float trackBefore = -120.0f;    // the plan's track level, LUFS
        float trackAfter = -120.0f;     // plus the ride
        float rideDb = 0.0f;            // the ride at the column's centre, dB
        float limitDb = 0.0f;           // deepest limiter reduction in the column, -60 .. 0 dB
    };

    RideView();
    ~RideView() override;

    // Asked to move the transport to a time in seconds (click or drag on the plot or ruler).
    std::function<void (double)> onSeek;

    // Takes the measured part (may be null), with the summary of its waveform when there
    // is one already; drops the plan, puts the playhead at 0 and shows the whole part.
    void setAnalysis (std::shared_ptr<const evenset::Analysis> newAnalysis,
                      std::shared_ptr<const WaveformSummary> newSummary = nullptr);

    // Takes the plan of the current part (may be null), with the sums of the summary's
    // groups under it when they were made beside it (GainedBlockSums::sumGroups).
    void setPlan (std::shared_ptr<const evenset::Plan> newPlan,
                  std::shared_ptr<const GainedBlockSums::GroupSums> newGroups = nullptr);
    const std::shared_ptr<const GainedBlockSums::GroupSums>& getPlanGroups() const { return planGroups; }

    // The two modes, as setMode takes them.
    static constexpr int32_t rideMode = 0;
    static constexpr int32_t compareMode = 1;

    // rideMode or compareMode.
    void setMode (int newMode);
    int getMode() const { return mode; }

    // Whether the leveled version is the one being heard.
    void setLeveledHeard (bool leveled);
    bool isLeveledHeard() const { return leveledHeard; }

    // Moves the playhead (seconds from the start of the part). Turns the page when it runs
    // out of view, else repaints only the stripe between the old and the new position.
    void setPlayhead (double seconds);

    // The column cache, rebuilt first when stale (as the next paint would).
    const std::vector<Column>& getColumns();

    // Half the fader-ride scale in dB: the plan's range rounded up to 3 dB steps, at least 3.
    float getRideScaleDb() const { return rideScaleDb; }

    juce::Rectangle<int> getLaneArea() const { return laneArea; }
    juce::Rectangle<int> getLoudnessArea() const { return loudnessArea; }
    juce::Rectangle<int> getRideArea() const { return rideArea; }
    juce::Rectangle<int> getLimitArea() const { return limitArea; }
    juce::Rectangle<int> getRulerArea() const { return rulerArea; }
    juce::Rectangle<int> getBeforeLaneArea() const { return beforeLaneArea; }
    juce::Rectangle<int> getAfterLaneArea() const { return afterLaneArea; }

    // The text of the readout for the pointer at x (empty without a plan or off the plot).
    juce::String hoverText (float x);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    void rebuildColumns();
    void drawLane (juce::Graphics& g, juce::Rectangle<int> area, bool after, int first, int last,
                   const juce::String& caption) const;
    void drawLoudnessPanel (juce::Graphics& g, int first, int last) const;
    // The loudness panel's grid, loudness curve, target line and track levels.
    void drawLoudnessCurves (juce::Graphics& g, int first, int last) const;
    void drawRidePanel (juce::Graphics& g, int first, int last) const;
    // The fader-ride panel's scale, ride curve and limiter strip.
    void drawRideCurve (juce::Graphics& g, int first, int last) const;
    void drawLegendItem (juce::Graphics& g, juce::Rectangle<int>& row, juce::Colour colour,
                         const juce::String& text) const;
    void drawRuler (juce::Graphics& g) const;
    void drawPlayhead (juce::Graphics& g) const;
    void drawHoverReadout (juce::Graphics& g);
    float lufsToY (float lufs) const;
    float dbToY (float db) const;
    juce::Path buildLoudnessPath (int first, int last) const;
    juce::Path buildTrackBeforePath (int first, int last) const;
    juce::Path buildTrackAfterPath (int first, int last) const;
    void seekTo (float x);

    std::shared_ptr<const evenset::Plan> plan;
    std::shared_ptr<const GainedBlockSums::GroupSums> planGroups;
    bool leveledHeard = true;
    int mode = rideMode;
    juce::Rectangle<int> beforeLaneArea, afterLaneArea;
    float hoverX = -1.0f;
    std::vector<Column> columns;
    juce::Rectangle<int> laneArea, loudnessArea, rideArea, limitArea, rulerArea;
    bool thumbDragging = false;
    float rideScaleDb = 6.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RideView)
};
