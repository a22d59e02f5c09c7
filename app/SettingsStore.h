#pragma once

#include "app/SettingsFile.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace evenset
{
// The options of the per-user settings file: "Evenset.settings" in the folder
// "Corvatine", XML, case-sensitive keys, pending changes written 3000 ms after the last
// change or when the file object is destroyed.
juce::PropertiesFile::Options settingsOptions();

// Where the settings file lives: Corvatine/Evenset.settings under $XDG_CONFIG_HOME when
// that names an absolute path, else under ~/.config. Read from the environment on every
// call.
juce::File settingsFileLocation();

// Opens the settings file with settingsOptions. A missing file or folder is no error
// (every key then takes its default). A file that exists but cannot be read is left
// as it is: the returned object never writes over it, so settings it may still hold
// are not replaced by defaults; a file that reads but is not a settings file is
// replaced at the next save.
std::unique_ptr<SettingsFile> openSettingsFile();

// The number stored under key, or fallback when the key is missing or its text is not
// a finite number that a float holds ("nan", "inf", "abc", "1e308", ""). Blanks around
// the number and one leading '+' are allowed. Serves every numeric setting.
double finiteSetting (const juce::PropertySet& settings, juce::StringRef key, double fallback);

// A boolean setting: on when the whole part of the finiteSetting is not 0 (the
// program writes "1" and "0"), fallback when the text is not a finite number.
bool switchSetting (const juce::PropertySet& settings, juce::StringRef key, bool fallback);

// Skin index <-> the text stored under "skin": 0 "light", 1 "medium", 2 "dark".
// skinSettingName gives "light" for any index but 1 and 2; skinFromSettingName
// compares exactly and gives 1 (medium) for any other text.
juce::String skinSettingName (int skin);
int skinFromSettingName (const juce::String& name);

// The language to use when the settings name none: "es" when the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty begins with "es" in any letter case,
// else "en".
juce::String defaultLanguageCode();
} // namespace evenset
