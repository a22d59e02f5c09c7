/*
 * Records every alert the framework builds through the default look-and-feel and lets a test
 * answer the one in front. The constructor installs this object as the default after saving the
 * one it replaces. The destructor cancels every modal component, pumps messages until no alert
 * window is in front, then gives the saved look-and-feel back.
 */
#include "support/AlertRecorder.h"

#include "support/MessagePump.h"

namespace evenset::testing
{
AlertRecorder::AlertRecorder() : previous (&juce::LookAndFeel::getDefaultLookAndFeel())
{
    juce::LookAndFeel::setDefaultLookAndFeel (this);
}

AlertRecorder::~AlertRecorder()
{
    // Dismissed alerts are deleted by a posted message.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    evenset::fixtures::pumpMessagesUntil ([] { return frontAlert() == nullptr; }, 30000);
    evenset::fixtures::pumpPendingMessages();

    // Only restored while this is still the default, so a look-and-feel set later by something
    // else stays in place.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel (previous);
}

juce::AlertWindow* AlertRecorder::createAlertWindow (const juce::String& title, const juce::String& message,
                                                     const juce::String& button1, const juce::String& button2,
                                                     const juce::String& button3, juce::MessageBoxIconType icon,
                                                     int numButtons, juce::Component* associatedComponent)
{
    Alert alert { title, message, icon, {} };
    // Only the first numButtons texts are kept: with numButtons 2, button1 and button2 are
    // recorded and button3 is dropped.
    for (const auto& text : { button1, button2, button3 })
        if (alert.buttons.size() < numButtons)
            alert.buttons.add (text);
    alerts.push_back (alert);

    // The base class still builds the real window, so the alert shows and runs as it would without
    // the recorder.
    return juce::LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, icon, numButtons,
                                                    associatedComponent);
}

juce::AlertWindow* AlertRecorder::frontAlert()
{
    // Null both when nothing is modal and when the modal component is not an alert window.
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

bool AlertRecorder::answer (const juce::String& buttonText)
{
    auto* alert = frontAlert();
    if (alert == nullptr)
        return false;

    // The click is posted; the alert steps down as it is delivered, and the framework
    // posts the alert's answer to whoever showed it after that.
    alert->triggerButtonClick (buttonText);
    // The pointer is compared, so another alert coming to the front also counts. True only if that
    // happens within 30 seconds and the pending messages are then delivered.
    return evenset::fixtures::pumpMessagesUntil ([alert] { return frontAlert() != alert; }, 30000)
           && evenset::fixtures::pumpPendingMessages();
}
} // namespace evenset::testing
