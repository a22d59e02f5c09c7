#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

// A large labelled rotary knob: its name above, the rotary slider in the middle and
// its value text below.
class Knob : public juce::Component
{
public:
    // name is the English label, translated when painted; formatter turns the slider
    // value into the value text and must not be empty.
    Knob (juce::String name, double minimum, double maximum, double interval, double defaultValue,
          std::function<juce::String (double)> formatter);
    ~Knob() override = default;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The value the knob stands for, without notification. A value the slider cannot
    // take (beyond its range, or between its steps) is held as it is while the slider
    // sits as near to it as it can; the value text shows the held value. Any change of
    // the slider's own value lets go of it. A value that is not a finite number is not
    // taken.
    void setValue (double newValue);

    // The held value, else the slider's.
    double getValue() const;

    juce::Slider slider;

    // Called after every change of the slider's value.
    std::function<void()> onChange;

private:
    struct Rows
    {
        int labelH, valueH, knobH;
    };
    Rows getRows() const;

    juce::String name;
    std::function<juce::String (double)> formatter;
    std::optional<double> held;
    // What the slider reports a change to: the held value is let go first.
    std::function<void()> sliderChanged;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
