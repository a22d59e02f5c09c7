#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Covers the main area while a recording is measured, cut or exported: a dimming
// layer with a raised card in its centre showing a title, a subtitle, a progress bar
// with its percentage, an estimate of the time left and a CANCEL button. The owner
// shows and hides it, feeds the progress and handles CANCEL.
class BusyOverlay : public juce::Component
{
public:
    BusyOverlay();
    ~BusyOverlay() override = default;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Starts a job's display: both texts, progress 0, the clock restarted. Changes
    // neither visibility nor bounds.
    void show (const juce::String& title, const juce::String& subtitle);

    // Stores the progress clamped to 0..1 (NaN leaves it as it was) and repaints only
    // the bar and the row under it.
    void setProgress (double p);
    double getProgress() const { return progress; }

    // The card (x, y, width, 188) for the current size.
    juce::Rectangle<int> getCardBounds() const;

    // What a progress tick changes: the bar and the percentage and time-left row.
    juce::Rectangle<int> getProgressArea() const;

    // The percentage shown for a progress: the nearest whole number, halves to even,
    // and " %".
    static juce::String percentText (double progress);

    // The time-left text for a job that reached the given progress after the given
    // seconds, empty when no estimate is shown yet.
    static juce::String timeLeftText (double progress, double elapsedSeconds);

    // The owner sets its click handler and its translated text.
    juce::TextButton cancelButton { "CANCEL" };

    // The high-resolution millisecond counter the time left is estimated by; a test sets
    // a clock of its own.
    std::function<double()> millisecondCounter { [] { return juce::Time::getMillisecondCounterHiRes(); } };

private:
    // Everything that stays while a job runs, drawn once per size, skin, scale and
    // texts: the card with its shadows, the title, the subtitle and the bar's track.
    struct StillLayer
    {
        juce::Image image;
        juce::Rectangle<int> area;
        int width = -1, height = -1, skin = -1;
        float scale = 0.0f;
        juce::String title, subtitle;
    };

    void paintStillLayer (juce::Graphics& g) const;
    const StillLayer& getStillLayer (float scale);

    StillLayer still;
    juce::String title;
    juce::String subtitle;
    double progress = 0.0;
    double startMs = 0.0;
    bool showEta = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BusyOverlay)
};
