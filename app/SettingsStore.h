#pragma once

#include "app/SettingKeys.h"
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

// The largest settings file that is read. The program's own files hold about a
// kilobyte; a larger one is not parsed at all (the framework's reader takes time that
// grows with the square of the number of values).
inline constexpr juce::int64 largestSettingsFile = 1 << 20;

// Opens the settings file with settingsOptions, for the life of the main component. A
// missing file or folder is no error: every key then takes its default. So it does,
// and nothing of what is there is lost, when the file
// - cannot be read (no permission): it is left as it is, the returned object never
//   writes over it, and a line on standard error says so;
// - is a folder or anything else that is not a regular file: it is neither read nor
//   written, and a line on standard error says so;
// - is larger than largestSettingsFile, or is not a settings file the framework can
//   read (an XML mistake, other bytes, an empty file): it is moved aside to the first
//   free name of "Evenset.settings.unreadable", "Evenset.settings.unreadable.2", ... in
//   its folder, never over an earlier kept copy, and a line on standard error names
//   that copy; the next save writes a fresh file. One that can't be moved stays, is
//   never written over, and the line says that instead.
std::unique_ptr<SettingsFile> openSettingsFile();

// The settings file only to be read, as the skin and language are before anything is
// drawn: it never writes, moves or reports anything, and parses only what
// openSettingsFile would parse (a regular, readable file within largestSettingsFile).
std::unique_ptr<juce::PropertiesFile> readSettingsFile();

// The number stored under the key, or the key's loadDefault when the key is missing or
// its text is not a finite number that a float holds ("nan", "inf", "abc", "1e308", "").
// Blanks around the number and one leading '+' are allowed. Serves every numeric setting.
double finiteSetting (const juce::PropertySet& settings, const SettingKey& key);

// A boolean setting: on when the whole part of the finiteSetting is not 0 (the
// program writes "1" and "0").
bool switchSetting (const juce::PropertySet& settings, const SettingKey& key);

// An integer setting: the finiteSetting brought within the key's bounds, its fraction
// dropped.
int integerSetting (const juce::PropertySet& settings, const SettingKey& key);

// A boolean (1 or 0), integer or number setting, each read as its type says.
double numericSetting (const juce::PropertySet& settings, const SettingKey& key);

// A text setting, or the key's textDefault when it is missing.
juce::String textSetting (const juce::PropertySet& settings, const SettingKey& key);

// Skin index <-> the text stored under "skin": lightSkin "light", mediumSkin "medium",
// darkSkin "dark". skinSettingName gives "light" for any other index;
// skinFromSettingName compares exactly and gives mediumSkin for any other text.
juce::String skinSettingName (int skin);
int skinFromSettingName (const juce::String& name);

// The language to use when the settings name none: "es" when the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty begins with "es" in any letter case,
// else "en".
juce::String defaultLanguageCode();
} // namespace evenset
