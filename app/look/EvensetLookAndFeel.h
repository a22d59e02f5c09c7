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

    // The framework's alert window, which keeps the size it has when it is shown. The
    // framework lays an alert out in steps on a window that already exists (first
    // without its buttons, then with them, then with its margins), and a window
    // manager that is slow to take the window can apply one of those earlier sizes after
    // it is shown, cutting the buttons off; the alert then takes its size back.
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override;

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
