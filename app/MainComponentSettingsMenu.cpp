// MainComponent: the settings menu, skins and languages, and SHOW IN FOLDER.
//
// The menu itself and the audio output dialog are not in place yet: SETTINGS does
// nothing so far.
#include "app/MainComponent.h"

#include "app/SettingsStore.h"
#include "app/look/Skin.h"
#include "engine/TextLookup.h"

void MainComponent::showSettingsMenu() {}

void MainComponent::settingsMenuItemChosen (int) {}

void MainComponent::showAudioOutputDialog() {}

void MainComponent::setSkin (int skin)
{
    evenset::setSkin (skin);
    applySkin();

    if (settingsFile != nullptr)
    {
        settingsFile->setValue ("skin", evenset::skinSettingName (skin));
        settingsFile->saveIfNeeded();
    }

    sendLookAndFeelChange();
    repaint();
}

void MainComponent::setLanguage (int language)
{
    evenset::setLanguage (language);

    if (settingsFile != nullptr)
    {
        settingsFile->setValue ("language", language == 1 ? "es" : "en");
        settingsFile->saveIfNeeded();
    }

    applyTexts();
}

void MainComponent::revealExportedFile()
{
    if (exportedFile != juce::File() && exportedFile.existsAsFile())
        exportedFile.revealToUser();
}
