/*
 * Lays out and paints a Knob: the translated name in a top row, the rotary slider in a square
 * below it, and the formatted value in a bottom row. setValue may hold a value the slider cannot
 * take; getValue and the painted text prefer that held value, and any change the slider reports
 * lets go of it before onChange runs.
 */
#include "app/views/Knob.h"

#include "app/look/AppFont.h"
#include "app/look/Skin.h"
#include "app/views/KnobSlider.h"
#include "engine/TextLookup.h"

#include <cmath>

Knob::Knob (juce::String nameToUse, double minimum, double maximum, double interval, double defaultValue,
            std::function<juce::String (double)> formatterToUse)
    : name (std::move (nameToUse)), formatter (std::move (formatterToUse))
{
    // Kept as a member because setUpKnobSlider's callback refers to it by reference. Clearing held
    // first lets onChange read the slider's new value through getValue.
    sliderChanged = [this]
    {
        held.reset();

        if (onChange)
            onChange();
    };
    evenset::setUpKnobSlider (slider, minimum, maximum, interval, defaultValue, false, 220, *this, sliderChanged);
    addAndMakeVisible (slider);
}

void Knob::setValue (double newValue)
{
    // As the slider, the knob takes finite numbers only.
    if (! std::isfinite (newValue))
        return;

    slider.setValue (newValue, juce::dontSendNotification);

    // For a range of 0 to 10 in steps of 0.5, setValue (12) leaves the slider at 10 and holds 12,
    // while setValue (3.5) holds nothing.
    if (slider.getValue() == newValue)
        held.reset();
    else
        held = newValue;

    // No notification is sent, so the setup's repaint does not run and the value text is repainted
    // here.
    repaint();
}

double Knob::getValue() const
{
    return held.value_or (slider.getValue());
}

Knob::Rows Knob::getRows() const
{
    // A height of 100 gives rows of 16, 18 and 66 px; a height of 20 gives 16, 4 and 0, the label
    // taking its share first.
    const auto h = getHeight();
    const auto labelH = std::min (h, 16);
    const auto valueH = std::min (h - labelH, 18);
    return { labelH, valueH, h - labelH - valueH };
}

void Knob::resized()
{
    const auto rows = getRows();
    const auto side = std::min (rows.knobH, getWidth());
    slider.setBounds ((getWidth() - side) / 2, rows.labelH, side, rows.knobH);
}

void Knob::paint (juce::Graphics& g)
{
    const auto rows = getRows();
    const auto w = getWidth();

    g.setFont (evenset::makeAppFont (11.0f));
    g.setColour (evenset::palette::textDim);
    g.drawText (evenset::tr (name), 0, 0, w, rows.labelH, juce::Justification::centred, true);

    g.setFont (evenset::makeAppFont (13.0f));
    g.setColour (slider.isEnabled() ? evenset::palette::text : evenset::palette::textDim);
    // The value is kept to one line and may be squeezed to 0.7 of its width to fit.
    g.drawFittedText (formatter (getValue()), 0, getHeight() - rows.valueH, w, rows.valueH,
                      juce::Justification::centred, 1, 0.7f);
}
