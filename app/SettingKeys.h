#pragma once

#include "engine/FileKinds.h"
#include "engine/Plan.h"

#include <optional>

namespace evenset
{
// What a key of the settings file holds, and how it is read (SettingsStore.h).
enum class SettingType
{
    text,    // as it stands
    boolean, // switchSetting; the program writes "1" and "0"
    number,  // finiteSetting; written as the framework writes a double
    integer  // integerSetting: finiteSetting within the key's bounds; written in decimal
};

// One key of the settings file. A reader takes loadDefault (1 or 0 for a boolean) when
// the key is missing or holds no finite number, textDefault when a text key is missing.
// resetValue is what "Reset the knobs" sets, for the keys it sets.
struct SettingKey
{
    const char* name;
    SettingType type;
    double loadDefault = 0.0;
    std::optional<double> resetValue = std::nullopt;
    double lowest = 0.0; // an integer's bounds
    double highest = 0.0;
    const char* textDefault = "";
};

constexpr SettingKey textKey (const char* name, const char* textDefault = "")
{
    return { name, SettingType::text, 0.0, std::nullopt, 0.0, 0.0, textDefault };
}

constexpr SettingKey booleanKey (const char* name, bool loadDefault, std::optional<double> resetValue = std::nullopt)
{
    return { name, SettingType::boolean, loadDefault ? 1.0 : 0.0, resetValue };
}

constexpr SettingKey numberKey (const char* name, double loadDefault, std::optional<double> resetValue = std::nullopt)
{
    return { name, SettingType::number, loadDefault, resetValue };
}

constexpr SettingKey integerKey (const char* name, double loadDefault, double lowest, double highest,
                                 std::optional<double> resetValue = std::nullopt)
{
    return { name, SettingType::integer, loadDefault, resetValue, lowest, highest };
}

// Every key of the settings file: the program writes these and no others.
namespace settingKeys
{
// The skin ("light", "medium" or "dark") and the language ("en" or "es"), read before
// anything is drawn and written by the settings menu. A missing language is the
// locale's (defaultLanguageCode).
inline constexpr SettingKey skin = textKey ("skin", "medium");
inline constexpr SettingKey language = textKey ("language");

// The knobs, read by loadSettings and written by saveSettings.
inline constexpr SettingKey autoTarget = booleanKey ("autoTarget", true, 1.0);
inline constexpr SettingKey targetLufs = numberKey ("targetLufs", -14.0, -10.0);
inline constexpr SettingKey amount = numberKey ("amount", 1.0, 1.0);
inline constexpr SettingKey rangeDb = numberKey ("rangeDb", 6.0, 6.0);
inline constexpr SettingKey ride = integerKey ("ride", PlanSettings::normalRide, PlanSettings::smoothRide,
                                               PlanSettings::tightRide, PlanSettings::normalRide);
inline constexpr SettingKey ceilingDb = numberKey ("ceilingDb", -0.1, -0.1);
// A missing or negative limit counts as not set: the limit is then unsetLimitDb and the
// ceiling its default, whatever ceilingDb holds.
inline constexpr SettingKey limitDb = numberKey ("limitDb", -1.0, 1.0);
inline constexpr double unsetLimitDb = 1.0;
inline constexpr SettingKey fadeInSeconds = numberKey ("fadeInSeconds", 0.0, 0.0);
inline constexpr SettingKey fadeOutSeconds = numberKey ("fadeOutSeconds", 0.0, 0.0);

// The export format, an OutputFormat from asOriginalFormat to lastOutputFormat (MP3),
// read by loadSettings and written by saveSettings.
inline constexpr SettingKey outputFormat = integerKey ("outputFormat", asOriginalFormat, asOriginalFormat, lastOutputFormat);

// The view, "compare" for the before/after view and "ride" otherwise, and the folder of
// the last recording measured: saved by the file's own delayed save.
inline constexpr SettingKey view = textKey ("view");
inline constexpr SettingKey lastFolder = textKey ("lastFolder");

// The update check: when the last one got an answer (milliseconds since 1970, as
// text), the version the user skipped, and whether checks run at start-up.
inline constexpr SettingKey lastUpdateCheck = textKey ("lastUpdateCheck");
inline constexpr SettingKey skippedVersion = textKey ("skippedVersion");
inline constexpr SettingKey autoUpdateCheck = booleanKey ("autoUpdateCheck", true);

inline constexpr const SettingKey* all[] = {
    &skin,          &language,       &autoTarget, &targetLufs, &amount,          &rangeDb,        &ride,
    &ceilingDb,     &limitDb,        &fadeInSeconds, &fadeOutSeconds, &outputFormat, &view, &lastFolder,
    &lastUpdateCheck, &skippedVersion, &autoUpdateCheck
};
} // namespace settingKeys

// Calls visit (key, field) for each knob setting of the PlanSettings (const or not), in
// the order saveSettings writes them.
template <typename KnobSettings, typename Visit>
void forEachKnobSetting (KnobSettings& settings, Visit&& visit)
{
    visit (settingKeys::autoTarget, settings.autoTarget);
    visit (settingKeys::targetLufs, settings.targetLufs);
    visit (settingKeys::amount, settings.amount);
    visit (settingKeys::rangeDb, settings.rangeDb);
    visit (settingKeys::ride, settings.ride);
    visit (settingKeys::ceilingDb, settings.ceilingDb);
    visit (settingKeys::limitDb, settings.limitDb);
    visit (settingKeys::fadeInSeconds, settings.fadeInSeconds);
    visit (settingKeys::fadeOutSeconds, settings.fadeOutSeconds);
}
} // namespace evenset
