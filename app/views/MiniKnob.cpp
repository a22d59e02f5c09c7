/*
 * Lays out a square rotary slider at the left edge with two lines of text to its right: the
 * translated name in the upper half and the formatter's text for the current value in the lower
 * half. The slider's range, step, default and change callback are set up once by setUpKnobSlider,
 * given this component and onChange.
 */
#include "app/views/MiniKnob.h"

#include "app/look/AppFont.h"
#include "app/look/Skin.h"
#include "app/views/KnobSlider.h"
#include "engine/TextLookup.h"

MiniKnob::MiniKnob (juce::String nameToUse, double minimum, double maximum, double interval, double defaultValue,
                    std::function<juce::String (double)> formatterToUse)
    : name (std::move (nameToUse)), formatter (std::move (formatterToUse))
{
    evenset::setUpKnobSlider (slider, minimum, maximum, interval, defaultValue, true, 200, *this, onChange);
    addAndMakeVisible (slider);
}

void MiniKnob::resized()
{
    // The slider is as wide as the component is tall (or narrower when the component is narrower),
    // so it stays square and the rest of the width is left for the text.
    slider.setBounds (0, 0, std::min (getWidth(), getHeight()), getHeight());
}

void MiniKnob::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    // Text starts 4 px past a slider assumed to be h wide. For 120×30 the text column is x 34,
    // width 86; the name row is y 2 to 15 and the value row y 15 to 30.
    const auto textX = h + 4;
    const auto textW = std::max (w - h - 4, 0);
    const auto half = h / 2;

    g.setFont (evenset::makeAppFont (10.0f));
    g.setColour (evenset::palette::textDim);
    g.drawText (evenset::tr (name), textX, 2, textW, std::max (half - 2, 0), juce::Justification::bottomLeft, true);

    g.setFont (evenset::makeAppFont (12.0f));
    // A disabled slider's value is drawn in the same dim colour as the name.
    g.setColour (slider.isEnabled() ? evenset::palette::text : evenset::palette::textDim);
    g.drawText (formatter (slider.getValue()), textX, half, textW, h - half, juce::Justification::topLeft, true);
}
