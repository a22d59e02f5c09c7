// MainComponent: the settings file. Skin and language are applied before the
// look-and-feel is built; the knobs, the export format and the view are read once the
// children exist, and the knobs and the format are written after every change.
#include "app/MainComponent.h"

#include "app/SettingsStore.h"
#include "app/look/Skin.h"
#include "engine/LameLibrary.h"
#include "engine/TextLookup.h"

namespace keys = evenset::settingKeys;

void MainComponent::applyStartupSettings()
{
    const auto file = evenset::readSettingsFile();

    evenset::setSkin (evenset::skinFromSettingName (evenset::textSetting (*file, keys::skin)));
    const auto language = file->getValue (keys::language.name, evenset::defaultLanguageCode());
    evenset::setLanguage (language == "es" ? evenset::spanish : evenset::english);
}

void MainComponent::loadSettings()
{
    settingsFile = evenset::openSettingsFile();
    const auto& file = *settingsFile;

    // A value that is not a finite number takes its key's default; a finite one outside
    // a knob's range is used as stored.
    evenset::forEachKnobSetting (settings,
                                 [&file] (const evenset::SettingKey& key, auto& value)
                                 {
                                     using Value = std::remove_reference_t<decltype (value)>;
                                     value = (Value) evenset::numericSetting (file, key);
                                 });

    // Without a limit of its own the file's ceiling is not taken either: both start from
    // their defaults.
    if (settings.limitDb < 0.0f)
    {
        settings.ceilingDb = (float) keys::ceilingDb.loadDefault;
        settings.limitDb = (float) keys::unsetLimitDb;
    }

    auto format = evenset::integerSetting (file, keys::outputFormat);
    if (format == evenset::mp3Format && ! evenset::isMp3EncoderAvailable())
        format = evenset::asOriginalFormat;
    outputFormat = format;

    if (evenset::textSetting (file, keys::view) == "compare")
        setViewMode (RideView::compareMode);
}

void MainComponent::saveSettings()
{
    if (settingsFile == nullptr)
        return;

    // The floats widened to doubles, the ride style an integer, AUTO a boolean.
    auto& file = *settingsFile;
    evenset::forEachKnobSetting (settings, [&file] (const evenset::SettingKey& key, auto value)
                                 { file.setValue (key.name, juce::var (value)); });
    file.setValue (keys::outputFormat.name, (int) outputFormat);
    file.saveIfNeeded();
}

void MainComponent::resetKnobs()
{
    evenset::forEachKnobSetting (settings,
                                 [] (const evenset::SettingKey& key, auto& value)
                                 {
                                     using Value = std::remove_reference_t<decltype (value)>;
                                     value = (Value) *key.resetValue;
                                 });
}

void MainComponent::storeSetting (const evenset::SettingKey& key, const juce::var& value)
{
    if (settingsFile == nullptr)
        return;

    settingsFile->setValue (key.name, value);
    settingsFile->saveIfNeeded();
}

bool MainComponent::automaticChecksOn() const
{
    return settingsFile != nullptr && evenset::switchSetting (*settingsFile, keys::autoUpdateCheck);
}
