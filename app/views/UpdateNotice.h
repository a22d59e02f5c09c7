#pragma once

#include "app/UpdateCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The slim strip that offers a newer release: "Evenset x.y.z is available." and three
// buttons from the right: "×" skips this version for good, DOWNLOAD opens the download
// page and WHAT'S NEW (only for a release whose notes page can be opened) the release
// notes. The owner adds it hidden; show() makes it visible.
class UpdateNotice : public juce::Component
{
public:
    UpdateNotice();
    ~UpdateNotice() override = default;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Takes the release, shows WHAT'S NEW only when its notes page is a safe web address
    // (evenset::isSafeWebAddress), makes the notice visible and lays out the buttons. The owner re-lays out its own children.
    void show (const evenset::updates::Release& release);

    // Sets the captions and the tooltip in the current language and colours DOWNLOAD
    // from the current skin.
    void updateTexts();

    // What the buttons do.
    void openDownloadPage();
    void openReleaseNotes();
    void skip();

    const evenset::updates::Release& getRelease() const { return release; }

    // Where the message is drawn, left of the buttons.
    juce::Rectangle<int> getTextArea() const;

    // Called with the shown release when the user skips it (after the notice hid).
    std::function<void (const evenset::updates::Release&)> onSkip;

    juce::TextButton downloadButton;
    juce::TextButton whatsNewButton;
    juce::TextButton skipButton;

private:
    evenset::updates::Release release;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateNotice)
};
