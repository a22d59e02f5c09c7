#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A small labelled rotary knob: a square slider on the left with its name and value
// text beside it. Its travel is skewed so that a quarter of the range's sum sits at
// the middle.
class MiniKnob : public juce::Component
{
public:
    // name is the English label, translated when painted; formatter turns the slider
    // value into the value text and must not be empty.
    MiniKnob (juce::String name, double minimum, double maximum, double interval, double defaultValue,
              std::function<juce::String (double)> formatter);
    ~MiniKnob() override = default;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Slider slider;

    // Called after every change of the slider's value.
    std::function<void()> onChange;

private:
    juce::String name;
    std::function<juce::String (double)> formatter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MiniKnob)
};
