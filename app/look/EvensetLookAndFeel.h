#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The application's look-and-feel: the embedded typeface as the default sans-serif
// face, the current skin's colours on the framework's colour ids, and raised, shaded
// text buttons and rotary knobs. The skin must be set before it is constructed.
class EvensetLookAndFeel : public juce::LookAndFeel_V4
{
public:
    EvensetLookAndFeel();

    // Copies the current skin's palette into the framework colour ids, all of them, so
    // that the framework's own widgets are legible in every skin; call again after
    // every skin change.
    void applySkinColours();

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    // The framework's alert box, with its icon drawn whole in the column the window
    // leaves for it at its left, level with the title, in the skin's colours: red for a
    // warning, the accent for information or a question.
    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                       juce::TextLayout& textLayout) override;

    // Where drawAlertBox puts the icon of an alert of this size (empty for one without).
    static juce::Rectangle<float> getAlertIconArea (const juce::AlertWindow& alert);

    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    juce::Font getLabelFont (juce::Label& label) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
};
