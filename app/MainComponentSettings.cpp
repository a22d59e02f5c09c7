// MainComponent: the settings file. Skin and language are applied before the
// look-and-feel is built; the knobs, the export format and the view are read once the
// children exist, and the knobs and the format are written after every change.
#include "app/MainComponent.h"

#include "app/SettingsStore.h"
#include "app/look/Skin.h"
#include "engine/LameLibrary.h"
#include "engine/TextLookup.h"

void MainComponent::applyStartupSettings()
{
    const auto file = evenset::readSettingsFile();

    evenset::setSkin (evenset::skinFromSettingName (file->getValue ("skin", "medium")));
    evenset::setLanguage (file->getValue ("language", evenset::defaultLanguageCode()) == "es" ? evenset::spanish
                                                                                              : evenset::english);
}

void MainComponent::loadSettings()
{
    settingsFile = evenset::openSettingsFile();
    const auto& file = *settingsFile;

    // A value that is not a finite number takes its key's default; a finite one outside
    // a knob's range is used as stored.
    settings.autoTarget = evenset::switchSetting (file, "autoTarget", true);
    settings.targetLufs = (float) evenset::finiteSetting (file, "targetLufs", -14.0);
    settings.amount = (float) evenset::finiteSetting (file, "amount", 1.0);
    settings.rangeDb = (float) evenset::finiteSetting (file, "rangeDb", 6.0);
    settings.ride = (int) juce::jlimit (0.0, 2.0, evenset::finiteSetting (file, "ride", 1.0));
    settings.limitDb = (float) evenset::finiteSetting (file, "limitDb", -1.0);

    // Files written before the limit existed hold no limitDb: their ceiling is not
    // taken either, and both start from their defaults.
    if (settings.limitDb < 0.0f)
    {
        settings.ceilingDb = -0.1f;
        settings.limitDb = 1.0f;
    }
    else
    {
        settings.ceilingDb = (float) evenset::finiteSetting (file, "ceilingDb", -0.1);
    }

    settings.fadeInSeconds = (float) evenset::finiteSetting (file, "fadeInSeconds", 0.0);
    settings.fadeOutSeconds = (float) evenset::finiteSetting (file, "fadeOutSeconds", 0.0);

    auto format = (int) juce::jlimit (0.0, 4.0, evenset::finiteSetting (file, "outputFormat", 0.0));
    if (format == 4 && ! evenset::isMp3EncoderAvailable())
        format = 0;
    outputFormat = format;

    if (file.getValue ("view") == "compare")
        setViewMode (RideView::compareMode);
}

void MainComponent::saveSettings()
{
    if (settingsFile == nullptr)
        return;

    auto& file = *settingsFile;
    file.setValue ("autoTarget", settings.autoTarget);
    file.setValue ("targetLufs", (double) settings.targetLufs);
    file.setValue ("amount", (double) settings.amount);
    file.setValue ("rangeDb", (double) settings.rangeDb);
    file.setValue ("ride", (int) settings.ride);
    file.setValue ("ceilingDb", (double) settings.ceilingDb);
    file.setValue ("limitDb", (double) settings.limitDb);
    file.setValue ("fadeInSeconds", (double) settings.fadeInSeconds);
    file.setValue ("fadeOutSeconds", (double) settings.fadeOutSeconds);
    file.setValue ("outputFormat", (int) outputFormat);
    file.saveIfNeeded();
}

void MainComponent::storeSetting (const juce::String& key, const juce::var& value)
{
    if (settingsFile == nullptr)
        return;

    settingsFile->setValue (key, value);
    settingsFile->saveIfNeeded();
}

bool MainComponent::automaticChecksOn() const
{
    return settingsFile != nullptr && evenset::switchSetting (*settingsFile, "autoUpdateCheck", true);
}
