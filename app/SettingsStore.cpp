#include "app/SettingsStore.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace evenset
{
juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Evenset";
    options.filenameSuffix = ".settings";
    options.folderName = "Corvatine";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::File settingsFileLocation()
{
    // The framework's own location for a per-user properties file on Linux is a
    // folder in the home directory; the XDG base directory rule is followed here
    // instead. A relative $XDG_CONFIG_HOME is ignored, as that rule says.
    juce::File configHome;
    if (const char* xdg = std::getenv ("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
        configHome = juce::File (juce::CharPointer_UTF8 (xdg));
    else
        configHome = juce::File ("~/.config");

    const auto options = settingsOptions();
    return configHome.getChildFile (options.folderName)
        .getChildFile (options.applicationName + options.filenameSuffix);
}

std::unique_ptr<SettingsFile> openSettingsFile()
{
    const auto file = settingsFileLocation();
    auto options = settingsOptions();

    // The framework reads a file it cannot open as an empty one and would later
    // replace it with whatever this session holds.
    if (file.exists() && (file.isDirectory() || ! juce::FileInputStream (file).openedOk()))
        options.doNotSave = true;

    return std::make_unique<SettingsFile> (file, options);
}

double finiteSetting (const juce::PropertySet& settings, juce::StringRef key, double fallback)
{
    const auto text = settings.getValue (key).trim().toStdString();
    const char* first = text.data();
    const char* const last = first + text.size();

    if (first != last && *first == '+' && (last - first == 1 || first[1] != '-'))
        ++first;

    double value = 0.0;
    const auto [end, error] = std::from_chars (first, last, value);
    const bool number = first != last && end == last && error == std::errc();

    return number && std::abs (value) <= std::numeric_limits<float>::max() ? value : fallback;
}

bool switchSetting (const juce::PropertySet& settings, juce::StringRef key, bool fallback)
{
    return std::abs (finiteSetting (settings, key, fallback ? 1.0 : 0.0)) >= 1.0;
}

juce::String skinSettingName (int skin)
{
    if (skin == 2)
        return "dark";

    if (skin == 1)
        return "medium";

    return "light";
}

int skinFromSettingName (const juce::String& name)
{
    if (name == "dark")
        return 2;

    if (name == "light")
        return 0;

    return 1;
}

juce::String defaultLanguageCode()
{
    for (const auto* variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        const char* value = std::getenv (variable);

        if (value != nullptr && value[0] != 0)
            return juce::String (juce::CharPointer_UTF8 (value)).startsWithIgnoreCase ("es") ? "es" : "en";
    }
    return "en";
}
} // namespace evenset
