#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The slim strip that offers a newer release: "Evenset x.y.z is available." and three
// buttons from the right: "×" skips this version for good, DOWNLOAD and WHAT'S NEW (only
// where the owner has release notes to open). What the buttons open is the owner's: the
// notice calls onDownload, onReleaseNotes and onSkip. The owner adds it hidden; show()
// makes it visible.
class UpdateNotice : public juce::Component
{
public:
    UpdateNotice();
    ~UpdateNotice() override = default;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Takes the version to name, shows WHAT'S NEW only with release notes to open, makes
    // the notice visible and lays out the buttons. The owner re-lays out its own children.
    void show (const juce::String& version, bool withReleaseNotes);

    // Sets the captions and the tooltip in the current language and colours DOWNLOAD
    // from the current skin.
    void updateTexts();

    const juce::String& getVersion() const { return version; }

    // Where the message is drawn, left of the buttons.
    juce::Rectangle<int> getTextArea() const;

    // What DOWNLOAD and WHAT'S NEW do, and what × does once the notice hid.
    std::function<void()> onDownload;
    std::function<void()> onReleaseNotes;
    std::function<void()> onSkip;

    juce::TextButton downloadButton;
    juce::TextButton whatsNewButton;
    juce::TextButton skipButton;

private:
    void skip();

    juce::String version;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateNotice)
};
