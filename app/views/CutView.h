#pragma once

#include "app/look/ViewPainters.h"
#include "app/views/TimeView.h"

#include <functional>
#include <memory>
#include <vector>

// Cut mode's view of the whole original recording: its waveform with two handles that
// choose the part to keep, a ruler, a scrollbar while zoomed, and a band with the handle
// times and five buttons (FIND MUSIC, SET START HERE, SET END HERE, RESET, CUT). Presses on
// the waveform seek; the view zooms and scrolls like the ride view. CUT and RESET only call
// the owner, which reads the handle times and measures the part.
class CutView : public TimeView
{
public:
    enum DragMode
    {
        none = 0,
        leftHandle = 1,
        rightHandle = 2,
        seek = 3,
        scrollbar = 4
    };

    // One pixel column of the waveform: the largest 32-sample true peak and the root of
    // the mean 32-sample power, both linear.
    struct Column
    {
        float peak = 0.0f;
        float rms = 0.0f;
    };

    CutView();
    ~CutView() override;

    std::function<void (double)> onSeek; // seek request, seconds in the whole recording
    std::function<void()> onCut;         // CUT was pressed
    std::function<void()> onReset;       // RESET was pressed

    // Takes the analysis of the whole file (may be null), with the summary of its waveform
    // when there is one already: handles at its start and end, the whole recording in view.
    // The playhead keeps its value.
    void setAnalysis (std::shared_ptr<const evenset::Analysis> newAnalysis,
                      std::shared_ptr<const WaveformSummary> newSummary = nullptr);

    // Puts the handles at start and end, seconds, keeping them in order, within the
    // recording and at least 10 s apart (unless the recording is shorter). Calls no callback.
    void setCut (double start, double end);

    // The left handle to the playhead, at least 10 s before the right one (key I).
    void setStartToPlayhead();
    // The right handle to the playhead, at least 10 s after the left one (key O).
    void setEndToPlayhead();

    // Moves the playhead; turns the page when it leaves the view while nothing is dragged,
    // else repaints only the stripe between the old and the new position.
    void setPlayhead (double seconds);

    void setResetEnabled (bool enabled);

    // Button texts and tooltips in the current language, and CUT's colours in the current skin.
    void updateTexts();

    double getCutStart() const { return cutStart; }
    double getCutEnd() const { return cutEnd; }
    DragMode getDragMode() const { return dragMode; }

    // The column cache, rebuilt first when stale (as the next paint would).
    const std::vector<Column>& getColumns();

    juce::Rectangle<int> getWaveformArea() const { return waveformArea; }
    juce::Rectangle<int> getRulerArea() const { return rulerArea; }
    juce::Rectangle<int> getButtonBand() const { return buttonBand; }
    juce::Rectangle<int> getReadoutArea() const { return readoutArea; }

    // Where the two handles' time labels are drawn, empty for a handle out of view. Each
    // stands beside its handle on the kept side; when the two would meet they stand
    // outside the handles instead, and when they would still meet (at an edge of the
    // view) the right one goes a row lower. They never overlap.
    struct HandleLabels
    {
        juce::Rectangle<int> left, right;
    };
    HandleLabels getHandleLabels() const;

    // The handle within 10 px of x, the nearer one, the left one on a tie; none otherwise.
    DragMode handleAt (float x) const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    juce::TextButton findMusicButton, setStartButton, setEndButton, resetButton, cutButton;

private:
    void rebuildColumns();
    // Whether the handle at time t is within a pixel of the waveform's x span.
    bool isHandleInView (double t) const;
    void drawHandle (juce::Graphics& g, double t, bool left) const;
    void drawHandleLabel (juce::Graphics& g, double t, juce::Rectangle<int> box) const;
    void drawReadout (juce::Graphics& g) const;
    void findMusic();

    double cutStart = 0.0;
    double cutEnd = 0.0;
    DragMode dragMode = none;
    std::vector<Column> columns;
    juce::Rectangle<int> waveformArea, rulerArea, buttonBand, readoutArea;
    evenset::CachedRaisedCard bandCard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CutView)
};
