#include "app/views/KnobSlider.h"

#include <cmath>

namespace evenset
{
namespace
{
// The slider's value, finite numbers only. The framework's slider takes a value that
// differs from its last one as new; a NaN differs from everything, so it would store it,
// and the update that storing posts would set it again, for ever: the knob repainted
// without end and nothing else reached the message thread, not even a request to quit.
// A value that is not finite leaves this one as it was, and the update posted here
// puts the slider back on it.
class FiniteValue : public juce::Value::ValueSource
{
public:
    juce::var getValue() const override { return value; }

    void setValue (const juce::var& newValue) override
    {
        const auto v = static_cast<double> (newValue);

        if (std::isfinite (v))
        {
            if (v == value)
                return;

            value = v;
        }

        sendChangeMessage (false);
    }

private:
    double value = 0.0;
};
} // namespace

void setUpKnobSlider (juce::Slider& slider, double minimum, double maximum, double interval, double defaultValue,
                      bool skewed, int dragPixels, juce::Component& owner,
                      const std::function<void()>& onChange)
{
    slider.getValueObject().referTo (juce::Value (new FiniteValue()));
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
