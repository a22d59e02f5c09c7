#pragma once

// Alert windows as a test sees them: every alert the framework builds through the
// default look-and-feel is recorded (title, message, icon, buttons) before it shows,
// and the one in front can be answered by clicking one of its buttons.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace evenset::testing
{
class AlertRecorder : public juce::LookAndFeel_V4
{
public:
    struct Alert
    {
        juce::String title;
        juce::String message;
        juce::MessageBoxIconType icon = juce::MessageBoxIconType::NoIcon;
        juce::StringArray buttons;
    };

    // Becomes the default look-and-feel: make it after anything that sets another one
    // (the main component does).
    AlertRecorder();

    // Closes every alert still open and gives the default look-and-feel back.
    ~AlertRecorder() override;

    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType icon,
                                          int numButtons, juce::Component* associatedComponent) override;

    // Clicks the button with this text on the alert window in front and delivers the
    // click and the alert's answer; false when no alert window is in front.
    static bool answer (const juce::String& buttonText);

    // The alert window in front, if one is.
    static juce::AlertWindow* frontAlert();

    std::vector<Alert> alerts;

private:
    juce::LookAndFeel* previous = nullptr;
};
} // namespace evenset::testing
