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
    const auto file = evenset::openSettingsFile();

    evenset::setSkin (evenset::skinFromSettingName (file->getValue ("skin", "medium")));
    evenset::setLanguage (file->getValue ("language", evenset::defaultLanguageCode()) == "es" ? 1 : 0);
}

void MainComponent::loadSettings()
{
    settingsFile = evenset::openSettingsFile();
    auto& file = *settingsFile;

    settings.autoTarget = file.getBoolValue ("autoTarget", true);
    settings.targetLufs = (float) file.getDoubleValue ("targetLufs", -14.0);
    settings.amount = (float) file.getDoubleValue ("amount", 1.0);
    settings.rangeDb = (float) file.getDoubleValue ("rangeDb", 6.0);
    settings.ride = juce::jlimit (0, 2, file.getIntValue ("ride", 1));
    settings.limitDb = (float) file.getDoubleValue ("limitDb", -1.0);

    // Files written before the limit existed hold no limitDb: their ceiling is not
    // taken either, and both start from their defaults.
    if (settings.limitDb < 0.0f)
    {
        settings.ceilingDb = -0.1f;
        settings.limitDb = 1.0f;
    }
    else
    {
        settings.ceilingDb = (float) file.getDoubleValue ("ceilingDb", -0.1);
    }

    settings.fadeInSeconds = (float) file.getDoubleValue ("fadeInSeconds", 0.0);
    settings.fadeOutSeconds = (float) file.getDoubleValue ("fadeOutSeconds", 0.0);

    auto format = juce::jlimit (0, 4, file.getIntValue ("outputFormat", 0));
    if (format == 4 && ! evenset::isMp3EncoderAvailable())
        format = 0;
    outputFormat = format;

    if (file.getValue ("view") == "compare")
        setViewMode (1);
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
    return settingsFile != nullptr && settingsFile->getBoolValue ("autoUpdateCheck", true);
}
