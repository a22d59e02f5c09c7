/*
 * Finds, opens and reads the per-user settings file, and turns its stored text into typed values.
 * openSettingsFile checks the path with look first, so that the framework parses only a regular,
 * readable file within the size limit; a file it cannot use is either moved aside by keepAside or
 * opened through neverWritten, which turns saving off. readSettingsFile uses the same check but
 * never moves or reports anything. Every typed getter starts from finiteSetting's parse, and
 * numericSetting picks the getter by the key's type.
 */
#include "app/SettingsStore.h"

#include "app/look/Skin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

namespace
{
enum class Found
{
    nothing,       // no file: every key takes its default
    readable,      // a regular file to parse
    unreadable,    // a regular file that can't be opened for reading
    tooLarge,      // a regular file over largestSettingsFile
    notRegular     // a folder, a pipe, a device...
};

// stat follows symbolic links, so a link to a regular file counts as that file. Any stat failure
// other than ENOENT, such as EACCES on a folder along the path, counts as unreadable. The trial
// open tests read access as this process has it, not from the mode bits, and runs before the size
// test, so a large file that can't be opened reports unreadable.
Found look (const juce::File& file, int& error)
{
    error = 0;
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
    {
        error = errno;
        return error == ENOENT ? Found::nothing : Found::unreadable;
    }

    if (! S_ISREG (info.st_mode))
        return Found::notRegular;

    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        error = errno;
        return Found::unreadable;
    }
    ::close (fd);

    return info.st_size > largestSettingsFile ? Found::tooLarge : Found::readable;
}

// Moves the file to the first free name of NAME.unreadable, NAME.unreadable.2, ... beside
// it, never replacing one; the name it got, or an empty File and the error when it stays
// where it is.
juce::File keepAside (const juce::File& file, int& error)
{
    error = 0;
    // With NAME.unreadable and NAME.unreadable.2 taken, the pass with n = 3 moves the file to
    // NAME.unreadable.3; after 1000 taken names, error is left at EEXIST and an empty File is
    // returned.
    for (int n = 1; n <= 1000; ++n)
    {
        const auto kept = file.getSiblingFile (file.getFileName() + ".unreadable" + (n > 1 ? "." + juce::String (n) : ""));
        // RENAME_NOREPLACE refuses a taken name with EEXIST in the same step as the move, so
        // nothing else can claim the name between a test and the rename; any other error ends the
        // search.
        if (::renameat2 (AT_FDCWD, file.getFullPathName().toRawUTF8(), AT_FDCWD, kept.getFullPathName().toRawUTF8(),
                         RENAME_NOREPLACE)
            == 0)
            return kept;

        error = errno;
        if (error != EEXIST)
            break;
    }
    return {};
}

// Moves an unusable file aside and says so; false when it has to stay.
bool keepAsideAndReport (const juce::File& file, const juce::String& why)
{
    int error = 0;
    const auto kept = keepAside (file, error);
    if (kept == juce::File())
    {
        reportSettingsProblem ("the settings file " + file.getFullPathName() + " " + why + " and can't be moved aside ("
                               + juce::String (std::strerror (error))
                               + "); it is left as it is, the settings start from their defaults and are not saved");
        return false;
    }

    reportSettingsProblem ("the settings file " + file.getFullPathName() + " " + why + "; it is kept as "
                           + kept.getFullPathName() + " and the settings start from their defaults");
    return true;
}

std::unique_ptr<SettingsFile> neverWritten (const juce::File& file)
{
    auto options = settingsOptions();
    // Values are still loaded from the file given; only saving is off, so saveIfNeeded on the
    // result returns false.
    options.doNotSave = true;
    return std::make_unique<SettingsFile> (file, options);
}
} // namespace

std::unique_ptr<SettingsFile> openSettingsFile()
{
    const auto file = settingsFileLocation();
    int error = 0;

    switch (look (file, error))
    {
        case Found::unreadable:
            // The framework reads a file it cannot open as an empty one and would later
            // replace it with whatever this session holds.
            reportSettingsProblem ("the settings file " + file.getFullPathName() + " can't be read ("
                                   + juce::String (std::strerror (error))
                                   + "); it is left as it is, the settings start from their defaults and are not "
                                     "saved");
            return neverWritten (file);

        case Found::notRegular:
            reportSettingsProblem (file.getFullPathName()
                                   + (file.isDirectory() ? " is a folder" : " is not a regular file")
                                   + ", not a settings file; it is left as it is, the settings start from their "
                                     "defaults and are not saved");
            return neverWritten ({});

        case Found::tooLarge:
            // The move comes before any SettingsFile is made, so the framework never parses an
            // oversized file; when the move fails, the empty File keeps it unparsed too.
            if (! keepAsideAndReport (file, "is larger than 1 MiB, more than settings ever take"))
                return neverWritten ({});
            break;

        case Found::nothing:
        case Found::readable:
            break;
    }

    auto settings = std::make_unique<SettingsFile> (file, settingsOptions());
    // When parsing failed and the move succeeds, this object is kept, and its next save writes a
    // fresh file at the now free path. When the move fails, a second object opens the same file
    // with saving off, so the file is never replaced.
    if (settings->isValidFile() || keepAsideAndReport (file, "can't be read as settings"))
        return settings;

    return neverWritten (file);
}

std::unique_ptr<juce::PropertiesFile> readSettingsFile()
{
    const auto file = settingsFileLocation();
    auto options = settingsOptions();
    options.doNotSave = true;

    int error = 0;
    const auto found = look (file, error);
    // Anything but a readable file gives an empty File, so nothing is parsed and every key takes
    // its default.
    return std::make_unique<juce::PropertiesFile> (found == Found::readable ? file : juce::File(), options);
}

double finiteSetting (const juce::PropertySet& settings, const SettingKey& key)
{
    const auto text = settings.getValue (key.name).trim().toStdString();
    const char* first = text.data();
    const char* const last = first + text.size();

    // std::from_chars takes no leading '+', so one is skipped here; "+-5" keeps its '+' and fails
    // instead of reading as -5.
    if (first != last && *first == '+' && (last - first == 1 || first[1] != '-'))
        ++first;

    double value = 0.0;
    const auto [end, error] = std::from_chars (first, last, value);
    // end == last rejects trailing text such as "12abc". from_chars does read "inf" and "nan", but
    // the range test below turns them down, since abs(nan) <= max is false; "1e308" fits a double
    // but exceeds the float maximum.
    const bool number = first != last && end == last && error == std::errc();

    return number && std::abs (value) <= std::numeric_limits<float>::max() ? value : key.loadDefault;
}

bool switchSetting (const juce::PropertySet& settings, const SettingKey& key)
{
    // Magnitude at least 1: "0.5" is off, "-1" and "1.9" are on.
    return std::abs (finiteSetting (settings, key)) >= 1.0;
}

int integerSetting (const juce::PropertySet& settings, const SettingKey& key)
{
    // Clamped as a double before the cast, which drops the fraction toward zero: 3.7 gives 3, and
    // -2.5 gives -2 when within the bounds.
    return (int) juce::jlimit (key.lowest, key.highest, finiteSetting (settings, key));
}

double numericSetting (const juce::PropertySet& settings, const SettingKey& key)
{
    if (key.type == SettingType::boolean)
        return switchSetting (settings, key) ? 1.0 : 0.0;

    if (key.type == SettingType::integer)
        return integerSetting (settings, key);

    return finiteSetting (settings, key);
}

juce::String textSetting (const juce::PropertySet& settings, const SettingKey& key)
{
    return settings.getValue (key.name, key.textDefault);
}

juce::String skinSettingName (int skin)
{
    if (skin == darkSkin)
        return "dark";

    if (skin == mediumSkin)
        return "medium";

    return "light";
}

int skinFromSettingName (const juce::String& name)
{
    if (name == "dark")
        return darkSkin;

    if (name == "light")
        return lightSkin;

    return mediumSkin;
}

juce::String defaultLanguageCode()
{
    // The first variable that is set decides, even when it does not begin with "es": LC_ALL=C with
    // LANG=es_ES gives "en".
    for (const auto* variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        const char* value = std::getenv (variable);

        if (value != nullptr && value[0] != 0)
            return juce::String (juce::CharPointer_UTF8 (value)).startsWithIgnoreCase ("es") ? "es" : "en";
    }
    return "en";
}
} // namespace evenset
