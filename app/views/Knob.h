#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
