#include "app/views/KnobSlider.h"

namespace evenset
{
void setUpKnobSlider (juce::Slider& slider, double minimum, double maximum, double interval, double defaultValue,
                      bool skewed, int dragPixels, juce::Component& owner,
                      const std::function<void()>& onChange)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setRange (minimum, maximum, interval);

    if (skewed)
        slider.setSkewFactorFromMidPoint ((minimum + maximum) * 0.25);

    slider.setValue (defaultValue, juce::dontSendNotification);
    slider.setDoubleClickReturnValue (true, defaultValue);
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    slider.setMouseDragSensitivity (dragPixels);
    slider.setWantsKeyboardFocus (false);
    slider.onValueChange = [&owner, &onChange]
    {
        owner.repaint();

        if (onChange)
            onChange();
    };
}
} // namespace evenset
