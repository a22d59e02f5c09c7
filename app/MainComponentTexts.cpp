// MainComponent: every caption and tooltip in the current language, and the current
// skin's colours on the children that the look-and-feel does not colour by itself.
#include "app/MainComponent.h"

#include "app/look/Skin.h"
#include "engine/TextLookup.h"

// A null caption leaves the button's text untouched, as for the play button. A null tooltip clears
// any tooltip set before, so a language switch never leaves one in the old language. Both texts go
// through tr, which looks them up in the current language.
void MainComponent::setTextAndTooltip (juce::Button& button, const char* caption, const char* tooltip)
{
    if (caption != nullptr)
        button.setButtonText (evenset::tr (caption));

    button.setTooltip (tooltip != nullptr ? evenset::tr (tooltip) : juce::String());
}

// setLanguage calls this after storing the new language. Every caption and tooltip is set again
// through tr, so the switch takes effect without rebuilding any child.
void MainComponent::applyTexts()
{
    // The format button's caption is not fixed here: it comes from updateFormatButton.
    updateFormatButton();

    setTextAndTooltip (rideButton, "RIDE", "The waveform with the loudness and the fader ride");
    setTextAndTooltip (compareButton, "BEFORE / AFTER", "The waveform before and after, one above the other");
    setTextAndTooltip (cutButton, "CUT LEFT / RIGHT",
                       "Choose the part of the recording to keep: cut off the start and the end");
    // The cut view and the update notice set their own texts in the current language.
    cutView.updateTexts();
    setTextAndTooltip (autoButton, "AUTO", "Use the set's own typical track level as the target.");
    // The ride-style buttons are indexed by the PlanSettings ride constants, the same values that
    // bound the stored ride key.
    setTextAndTooltip (rideStyleButtons[evenset::PlanSettings::smoothRide], "SMOOTH",
                       "Slow, gentle fader moves. Quiet stretches up to about 2 \xc2\xbd minutes inside a track "
                       "count as breakdowns and are left alone.");
    setTextAndTooltip (rideStyleButtons[evenset::PlanSettings::normalRide], "NORMAL",
                       "The usual choice. Quiet stretches up to about 2 minutes count as breakdowns and are left alone.");
    setTextAndTooltip (rideStyleButtons[evenset::PlanSettings::tightRide], "TIGHT",
                       "Faster fader moves that follow shorter changes. Only quiet stretches under about "
                       "1 \xc2\xbc minutes count as breakdowns.");
    setTextAndTooltip (playButton, nullptr, "Play / pause (space bar)");
    setTextAndTooltip (originalButton, "ORIGINAL", "Hear the original recording (key A)");
    setTextAndTooltip (leveledButton, "LEVELED", "Hear the leveled set (key B)");
    setTextAndTooltip (exportButton, "EXPORT",
                       "Write the leveled set as a new file, in exactly the same format as the original (Ctrl+E)");
    setTextAndTooltip (openButton, "OPEN SET", "Open a recorded set: WAV, AIFF, FLAC or MP3 (Ctrl+O)");
    setTextAndTooltip (settingsButton, "SETTINGS", nullptr);
    setTextAndTooltip (busyOverlay.cancelButton, "CANCEL", nullptr);
    setTextAndTooltip (revealButton, "SHOW IN FOLDER", nullptr);

    // A knob's tooltip goes on the slider inside it, the part the pointer rests on.
    targetKnob.slider.setTooltip (evenset::tr (
        "The level every track is brought to: the short-term loudness of its full parts. AUTO uses the set's own "
        "typical track level, so the set as a whole stays as loud as it was."));
    amountKnob.slider.setTooltip (evenset::tr (
        "How much of the correction is applied. 100 % brings every track to the target, 50 % halves the differences."));
    rangeKnob.slider.setTooltip (evenset::tr ("The most Evenset will boost or cut anywhere in the set."));
    ceilingKnob.slider.setTooltip (evenset::tr ("The highest true peak in the new file. Nothing goes over it."));
    fadeInKnob.slider.setTooltip (
        evenset::tr ("Fade in from where the music starts. OFF: the set starts as it was recorded."));
    fadeOutKnob.slider.setTooltip (evenset::tr ("Fade out to where the music ends (the silence after it stays "
                                                "silent). OFF: the set ends as it was recorded."));
    limitKnob.slider.setTooltip (evenset::tr (
        "The most the safety limiter may ever take off a peak. Evenset never lifts a quiet part further than its "
        "peaks allow, so the limiter stays under this. OFF: no limiting at all, the ride stops at the ceiling."));
    outputMeter.setTooltip (evenset::tr ("The output as you hear it. Click to reset the peak."));

    updateNotice.updateTexts();

    // Children that draw their own text are repainted so that they show the new language.
    for (auto* child : getChildren())
        child->repaint();
    repaint();
}

// setSkin calls this after evenset::setSkin. The look-and-feel takes the skin's colours first. The
// colours set on single buttons below then override it for those buttons only.
void MainComponent::applySkin()
{
    lookAndFeel.applySkinColours();

    exportButton.setColour (juce::TextButton::buttonColourId, evenset::palette::accent);
    exportButton.setColour (juce::TextButton::textColourOffId, evenset::textOnAccent());
    originalButton.setColour (juce::TextButton::buttonOnColourId, evenset::palette::originalBlue);

    // The three view buttons share the panel colour of the current skin.
    for (auto* button : { &rideButton, &compareButton, &cutButton })
        button->setColour (juce::TextButton::buttonColourId, evenset::palette::panel);

    cutView.updateTexts();
    // DOWNLOAD takes the skin's colours there too.
    updateNotice.updateTexts();

    // This component itself is not repainted here: setSkin follows with sendLookAndFeelChange,
    // which repaints it and every child.
    for (auto* child : getChildren())
        child->repaint();
}
