#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The narrow panel that shows what the user hears: a peak bar with a hold marker for
// each channel, split at the true-peak ceiling; a loudness bar with the short-term
// level, the momentary level and the plan's target; and readouts of the highest peak
// since the last click, momentary and short-term loudness, and the whole-set loudness
// and true peak of the version heard.
//
// The owner feeds it the player's levels (setLevels) while something plays. The bars
// fall and the holds let go on the meter's own timer, so they settle even when the
// feed stops; the timer runs only while something is above the floor.
class OutputMeter : public juce::Component,
                    public juce::SettableTooltipClient,
                    private juce::Timer
{
public:
    OutputMeter();
    ~OutputMeter() override;

    // Peaks (dB) since the previous call and the loudness meter's readings (LUFS).
    // The peaks reach the bars on the next tick; the readings and the peak readout
    // take them at once.
    void setLevels (float peakLeftDb, float peakRightDb, float momentaryLufs, float shortTermLufs);

    // The heard version's whole-set loudness and true peak, the plan's target and the
    // ceiling setting; shown until clearWholeSet.
    void setWholeSet (float loudnessLufs, float truePeakDb, float targetLufs, float ceilingDb);
    void clearWholeSet();

    // Leveled (accent) or original (blue) sound: the caption and the bars' colour.
    void setLeveledHeard (bool leveled);

    // Clears the highest-peak readout; a click anywhere on the meter does the same.
    void resetPeak();

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;

    // What the meter shows, for its owner's tests.
    struct Display
    {
        float barLeftDb, barRightDb, holdLeftDb, holdRightDb;
        float peakDb, momentaryLufs, shortTermLufs;
        bool hasWholeSet;
        float wholeSetLufs, wholeSetTruePeakDb, targetLufs, ceilingDb;
        bool leveledHeard;
    };
    Display getDisplay() const;

    // Whether the bars or holds are still moving (the meter's timer runs).
    bool isMoving() const { return isTimerRunning(); }

    // A readout's value: the level with one decimal and its unit, or an en dash at or
    // below -100.
    static juce::String readoutText (float value, const juce::String& unit);

    // Time between ballistics steps while the meter moves.
    static constexpr int tickMs = 33;

    // The millisecond counter the ballistics step by; a test sets a clock of its own to
    // move the meter's time by hand.
    std::function<juce::uint32()> millisecondCounter { [] { return juce::Time::getMillisecondCounter(); } };

private:
    struct Channel
    {
        float bar = -120.0f;
        float hold = -120.0f;
        juce::uint32 holdMs = 0;
        float pending = -120.0f; // highest peak fed since the last step
    };

    void timerCallback() override;
    void step (juce::uint32 now);
    static void stepChannel (Channel& channel, float dt, juce::uint32 now);
    bool isSettled() const;

    struct Layout;
    void drawBar (juce::Graphics& g, juce::Rectangle<float> box, const Channel& channel, juce::Colour barColour) const;
    void drawLoudnessBar (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour barColour) const;
    void drawScale (juce::Graphics& g, const Layout& layout) const;
    void drawReadouts (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour barColour) const;
    float dbToY (float db, juce::Rectangle<float> area) const;

    bool leveledHeard = true;
    Channel left, right;
    float peakDb = -120.0f;
    float momentaryLufs = -120.0f;
    float shortTermLufs = -120.0f;
    bool hasWholeSet = false;
    float wholeSetLufs = -120.0f;
    float wholeSetTruePeakDb = -120.0f;
    float targetLufs = -120.0f;
    float ceilingDb = -0.1f;
    juce::uint32 lastStepMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputMeter)
};
