// The settings file as the main component reads and writes it: real files in a settings
// folder of the test's own ($XDG_CONFIG_HOME), read by a real main component at its
// construction and written by its own operations. Hostile files (values that are not
// numbers, files that are not settings, a huge one, a folder) give the defaults, an
// export equal to the defaults' and lose nothing on disk.

#include "app/MainComponent.h"
#include "app/SettingsStore.h"
#include "app/look/Skin.h"
#include "engine/LameLibrary.h"
#include "engine/TextLookup.h"
#include "support/AlertRecorder.h"
#include "support/AudioFixtures.h"
#include "support/ComponentRendering.h"
#include "support/ExportFixtures.h"
#include "support/MainComponentWaits.h"
#include "support/MessagePump.h"
#include "support/ScopedEnvironment.h"
#include "support/SetRecording.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>

namespace
{
using namespace evenset::fixtures;
using evenset::testing::AlertRecorder;

using Values = std::map<juce::String, juce::String>;

// A settings folder of the test's own, and the locale the defaults are taken from.
struct SettingsFolder
{
    SettingsFolder() : config ("XDG_CONFIG_HOME", temp.folder().getFullPathName()) {}

    juce::File file() const { return temp.folder().getChildFile ("Corvatine/Evenset.settings"); }

    void write (const Values& values) const
    {
        juce::XmlElement root ("PROPERTIES");
        for (const auto& [key, value] : values)
        {
            auto* e = root.createNewChildElement ("VALUE");
            e->setAttribute ("name", key);
            e->setAttribute ("val", value);
        }
        file().getParentDirectory().createDirectory();
        ASSERT_TRUE (root.writeTo (file()));
    }

    // Every key and value of the file as it is on disk now.
    Values read() const
    {
        Values values;
        if (auto xml = juce::parseXML (file()))
            for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
                values[e->getStringAttribute ("name")] = e->getStringAttribute ("val");
        return values;
    }

    TempFolder temp;
    ScopedEnvironment config;
    ScopedEnvironment lcAll { "LC_ALL" };
    ScopedEnvironment lcMessages { "LC_MESSAGES" };
    ScopedEnvironment lang { "LANG", "en_GB.UTF-8" };
};

// The file-system user of this thread while it lives: another user than root, so
// that permissions hold for a test run as root as they would for anyone else.
struct AsOrdinaryUser
{
    AsOrdinaryUser()
    {
        if (::geteuid() == 0)
            ::setfsuid (65534);
    }
    ~AsOrdinaryUser()
    {
        if (::geteuid() == 0)
            ::setfsuid (0);
    }
};

struct Expected
{
    int skin = 1;
    int language = 0;
    bool autoTarget = true;
    float targetLufs = -14.0f;
    float amount = 1.0f;
    float rangeDb = 6.0f;
    int ride = 1;
    float ceilingDb = -0.1f;
    float limitDb = 1.0f;
    float fadeInSeconds = 0.0f;
    float fadeOutSeconds = 0.0f;
    int outputFormat = 0;
    int view = 0;
};

void expectSettings (const MainComponent& main, const Expected& e, const juce::String& what)
{
    SCOPED_TRACE (what.toStdString());
    EXPECT_EQ (evenset::getSkin(), e.skin);
    EXPECT_EQ (evenset::getLanguage(), e.language);
    EXPECT_EQ (main.settings.autoTarget, e.autoTarget);
    EXPECT_FLOAT_EQ (main.settings.targetLufs, e.targetLufs);
    EXPECT_FLOAT_EQ (main.settings.amount, e.amount);
    EXPECT_FLOAT_EQ (main.settings.rangeDb, e.rangeDb);
    EXPECT_EQ (main.settings.ride, e.ride);
    EXPECT_FLOAT_EQ (main.settings.ceilingDb, e.ceilingDb);
    EXPECT_FLOAT_EQ (main.settings.limitDb, e.limitDb);
    EXPECT_FLOAT_EQ (main.settings.fadeInSeconds, e.fadeInSeconds);
    EXPECT_FLOAT_EQ (main.settings.fadeOutSeconds, e.fadeOutSeconds);
    EXPECT_EQ (main.outputFormat, e.outputFormat);
    EXPECT_EQ (main.rideView.getMode(), e.view);
    EXPECT_EQ (main.rideButton.getToggleState(), e.view == 0);
    EXPECT_EQ (main.compareButton.getToggleState(), e.view == 1);
}

struct Restore
{
    ~Restore()
    {
        evenset::setLanguage (0);
        evenset::setSkin (1);
    }
};

// What the code under test writes to standard error while this object lives.
class CapturedStandardError
{
public:
    CapturedStandardError()
    {
        std::fflush (stderr);
        saved = ::dup (2);
        const int fd = ::open (file().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2 (fd, 2);
        ::close (fd);
    }

    ~CapturedStandardError()
    {
        std::fflush (stderr);
        ::dup2 (saved, 2);
        ::close (saved);
    }

    juce::String text() const
    {
        std::fflush (stderr);
        return file().loadFileAsString();
    }

private:
    juce::File file() const { return temp.file ("stderr.txt"); }

    TempFolder temp;
    int saved = -1;
};

// A 64 KiB tmpfs mounted on the folder while this object lives (mounting needs root,
// or CAP_SYS_ADMIN), filled by fill() up to one free 4 KiB page.
class NearlyFullDisk
{
public:
    explicit NearlyFullDisk (const juce::File& f) : folder (f)
    {
        folder.createDirectory();
        if (::mount ("tmpfs", path(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") == 0)
            mounted = true;
        else
            error = std::strerror (errno);
    }

    ~NearlyFullDisk()
    {
        if (mounted)
            ::umount2 (path(), MNT_DETACH);
    }

    // Why the tmpfs could not be mounted; empty when it is.
    juce::String whyNotMounted() const { return error; }

    // A file of zeros that leaves one page free; false when the disk can't be brought
    // there.
    bool fill() const
    {
        struct statvfs disk {};
        if (::statvfs (path(), &disk) != 0)
            return false;
        const auto free = (juce::int64) disk.f_bavail * (juce::int64) disk.f_bsize;
        if (free <= 4096)
            return false;
        juce::MemoryBlock zeros ((size_t) (free - 4096), true);
        return filler().replaceWithData (zeros.getData(), zeros.getSize())
               && ::statvfs (path(), &disk) == 0 && (juce::int64) disk.f_bavail * disk.f_bsize == 4096;
    }

    juce::File filler() const { return folder.getChildFile ("filler"); }

private:
    const char* path() const { return folder.getFullPathName().toRawUTF8(); }

    juce::File folder;
    bool mounted = false;
    juce::String error;
};

// How often the text holds the part.
int occurrences (const juce::String& text, const juce::String& part)
{
    int count = 0;
    for (int at = text.indexOf (part); at >= 0; at = text.indexOf (at + 1, part))
        ++count;
    return count;
}

// The framework's comparison hands the bytes of an empty block, a null pointer, to
// memcmp.
bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && (a.isEmpty() || a == b);
}

// A minute of pink noise that swells and fades, made by sox, for the knobs to ride.
juce::File swellingSet (const juce::File& folder)
{
    const auto file = folder.getChildFile ("Swell.wav");
    const auto run = runTool ({ "sox", "-R", "-D", "-n", "-c", "2", "-r", "44100", "-b", "16", file.getFullPathName(),
                                "synth", "60", "pinknoise", "gain", "-16", "tremolo", "0.02", "80" });
    EXPECT_TRUE (run.ok()) << run.output;
    return file;
}

// The recording opened and planned, the window rendered, and the leveled set exported
// as EXPORT does it, the save dialog answered with the target. The rendered window, or
// an invalid image when the plan never came or the export never ended.
juce::Image openRenderAndExport (MainComponent& main, const juce::File& recording, const juce::File& target)
{
    main.openFile (recording);
    if (! waitForPlan (main))
        return {};

    const auto image = evenset::testing::renderComponent (main, juce::Colours::black);

    main.saveDialog = [target] (const juce::String&, const juce::File&, const juce::String&,
                                std::function<void (const juce::File&)> chosen) { chosen (target); };
    main.exportClicked();
    if (! pumpMessagesUntil ([&] { return main.state == MainComponent::State::ready; }, 120000))
        return {};

    return image;
}
} // namespace

TEST (SettingsStore, KeysAreReadWithTheirDefaultsAndRules)
{
    Restore restore;
    const int mp3 = evenset::isMp3EncoderAvailable() ? 4 : 0;

    struct Case
    {
        const char* what;
        Values values;
        Expected expected;
    };

    const auto with = [] (auto change)
    {
        Expected e;
        change (e);
        return e;
    };

    const Case cases[] = {
        { "first run: no file", {}, {} },
        { "every key as written",
          { { "skin", "dark" }, { "language", "es" }, { "autoTarget", "0" }, { "targetLufs", "-16.5" },
            { "amount", "0.5" }, { "rangeDb", "9" }, { "ride", "2" }, { "ceilingDb", "-1.5" }, { "limitDb", "2" },
            { "fadeInSeconds", "12" }, { "fadeOutSeconds", "30" }, { "outputFormat", "3" }, { "view", "compare" } },
          with ([] (Expected& e)
                {
                    e.skin = 2, e.language = 1, e.autoTarget = false, e.targetLufs = -16.5f, e.amount = 0.5f;
                    e.rangeDb = 9, e.ride = 2, e.ceilingDb = -1.5f, e.limitDb = 2, e.fadeInSeconds = 12;
                    e.fadeOutSeconds = 30, e.outputFormat = 3, e.view = 1;
                }) },
        { "a ceiling without a limit is not taken", { { "ceilingDb", "-2" } }, {} },
        { "a negative limit counts as none", { { "ceilingDb", "-2" }, { "limitDb", "-0.5" } }, {} },
        { "a limit of 0 keeps the ceiling", { { "ceilingDb", "-2" }, { "limitDb", "0" } },
          with ([] (Expected& e) { e.ceilingDb = -2, e.limitDb = 0; }) },
        { "ride above 2", { { "ride", "7" } }, with ([] (Expected& e) { e.ride = 2; }) },
        { "ride below 0", { { "ride", "-3" } }, with ([] (Expected& e) { e.ride = 0; }) },
        { "format above 4", { { "outputFormat", "9" } }, with ([mp3] (Expected& e) { e.outputFormat = mp3; }) },
        { "format below 0", { { "outputFormat", "-1" } }, {} },
        { "skin names are exact", { { "skin", "Dark" } }, {} },
        { "light skin", { { "skin", "light" } }, with ([] (Expected& e) { e.skin = 0; }) },
        { "language codes are exact", { { "language", "ES" } }, {} },
        { "view names are exact", { { "view", "Compare" } }, {} },
        { "values outside the knobs' ranges are used as stored",
          { { "targetLufs", "-40" }, { "amount", "3" }, { "fadeInSeconds", "600" } },
          with ([] (Expected& e) { e.targetLufs = -40, e.amount = 3, e.fadeInSeconds = 600; }) },
        { "text where numbers belong takes the defaults",
          { { "autoTarget", "yes" }, { "targetLufs", "loud" }, { "ride", "tight" }, { "amount", "0.5 dB" },
            { "rangeDb", "" } },
          {} },
        { "numbers as a hand writes them",
          { { "autoTarget", " 0 " }, { "targetLufs", "+-16" }, { "amount", "+0.25" }, { "rangeDb", " 2e1" },
            { "ride", "1.9" }, { "fadeInSeconds", "1E1 " }, { "outputFormat", "2.5" } },
          with ([] (Expected& e)
                { e.autoTarget = false, e.amount = 0.25f, e.rangeDb = 20, e.fadeInSeconds = 10, e.outputFormat = 2; }) },
    };

    for (const auto& c : cases)
    {
        SettingsFolder folder;
        if (! c.values.empty())
            folder.write (c.values);

        MainComponent main (false);
        expectSettings (main, c.expected, c.what);

        // The component changed nothing, so nothing was written.
        EXPECT_EQ (folder.file().exists(), ! c.values.empty()) << c.what;
    }
}

TEST (SettingsStore, TheLanguageDefaultsToTheLocale)
{
    Restore restore;
    struct Case
    {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        int language;
    };
    const Case cases[] = {
        { nullptr, nullptr, nullptr, 0 },
        { nullptr, nullptr, "es_ES.UTF-8", 1 },
        { nullptr, nullptr, "ES_mx", 1 },
        { nullptr, nullptr, "de_DE.UTF-8", 0 },
        { nullptr, nullptr, "C", 0 },
        { nullptr, "es_AR.UTF-8", "en_US.UTF-8", 1 },
        { "en_US.UTF-8", "es_AR.UTF-8", "es_ES.UTF-8", 0 },
        { "", "", "es_ES.UTF-8", 1 },
        { "es", nullptr, "en_US", 1 },
    };

    for (const auto& c : cases)
    {
        SettingsFolder folder;
        const auto set = [] (const char* name, const char* value)
        {
            if (value == nullptr)
                ::unsetenv (name);
            else
                ::setenv (name, value, 1);
        };
        set ("LC_ALL", c.lcAll);
        set ("LC_MESSAGES", c.lcMessages);
        set ("LANG", c.lang);

        EXPECT_EQ (evenset::defaultLanguageCode(), c.language == 1 ? "es" : "en") << (c.lang ? c.lang : "-");

        MainComponent main (false);
        EXPECT_EQ (evenset::getLanguage(), c.language) << (c.lang ? c.lang : "-");

        // A stored language wins over the locale.
        folder.write ({ { "language", c.language == 1 ? "en" : "es" } });
        MainComponent again (false);
        EXPECT_EQ (evenset::getLanguage(), c.language == 1 ? 0 : 1);
    }
}

TEST (SettingsStore, KnobSettingsAndTheFormatAreWrittenAtOnceTheViewAtShutdown)
{
    Restore restore;
    SettingsFolder folder;
    folder.write ({ { "ceilingDb", "-2" }, { "lastUpdateCheck", "12345" }, { "skippedVersion", "1.2.0" } });

    {
        MainComponent main (false);
        main.rangeKnob.slider.setValue (9.5, juce::sendNotificationSync);

        // Written at once: the knobs with the limit and its ceiling, and the format.
        main.settingsFile->flush();
        auto values = folder.read();
        EXPECT_EQ (values["rangeDb"].getDoubleValue(), 9.5);
        EXPECT_EQ (values["limitDb"].getDoubleValue(), 1.0);
        EXPECT_FLOAT_EQ ((float) values["ceilingDb"].getDoubleValue(), -0.1f);
        EXPECT_EQ (values["outputFormat"], "0");
        EXPECT_EQ (values["autoTarget"], "1");
        EXPECT_EQ (values["ride"], "1");

        // Keys the component does not own stay as they were.
        EXPECT_EQ (values["lastUpdateCheck"], "12345");
        EXPECT_EQ (values["skippedVersion"], "1.2.0");

        // The view waits for the file's own delayed save.
        main.setViewMode (1);
        main.settingsFile->flush();
        EXPECT_EQ (folder.read().count ("view"), 0u);
    }

    // The component went within 3000 ms of the change: the view was written then.
    EXPECT_EQ (folder.read()["view"], "compare");
}

TEST (SettingsStore, WhatTheWritersStoreIsReadBackUnderTheSameKeysAndNoOtherKeyIsWritten)
{
    Restore restore;
    SettingsFolder folder;

    // Every knob away from its load default and its reset value, each key in the table
    // getting its own value: a key read under another name than it is written comes back
    // as its default.
    std::map<juce::String, double> written;
    {
        MainComponent main (false);
        double step = 0.0;
        evenset::forEachKnobSetting (main.settings,
                                     [&] (const evenset::SettingKey& key, auto& value)
                                     {
                                         using Value = std::remove_reference_t<decltype (value)>;
                                         if (key.type == evenset::SettingType::boolean)
                                             value = key.loadDefault == 0.0;
                                         else if (key.type == evenset::SettingType::integer)
                                             value = (Value) (key.loadDefault == key.highest ? key.lowest : key.highest);
                                         else
                                             value = (Value) (key.loadDefault + 1.5 + (step += 0.25));
                                         ASSERT_NE ((double) value, key.loadDefault) << key.name;
                                         ASSERT_NE ((double) value, *key.resetValue) << key.name;
                                         written[key.name] = (double) value;
                                     });
        main.outputFormat = 3;
        main.saveSettings();
        main.setViewMode (RideView::compareMode);
        main.setSkin (evenset::darkSkin);
        main.setLanguage (evenset::spanish);
        evenset::updates::Release release;
        release.version = "1.0.9";
        main.setSkippedVersion (release);
    }

    const auto onDisk = folder.read();
    for (const auto& [key, value] : onDisk)
        EXPECT_TRUE (std::any_of (std::begin (evenset::settingKeys::all), std::end (evenset::settingKeys::all),
                                  [&key = key] (const evenset::SettingKey* known) { return key == known->name; }))
            << key;
    for (const auto& [key, value] : written)
        EXPECT_EQ (onDisk.count (key), 1u) << key;

    MainComponent again (false);
    evenset::forEachKnobSetting (again.settings, [&] (const evenset::SettingKey& key, const auto& value)
                                 { EXPECT_FLOAT_EQ ((float) value, (float) written[key.name]) << key.name; });
    EXPECT_EQ (again.outputFormat, 3);
    EXPECT_EQ (again.rideView.getMode(), RideView::compareMode);
    EXPECT_EQ (evenset::getSkin(), evenset::darkSkin);
    EXPECT_EQ (evenset::getLanguage(), evenset::spanish);
    EXPECT_EQ (evenset::textSetting (*again.settingsFile, evenset::settingKeys::skippedVersion), "1.0.9");
}

TEST (SettingsStore, ATargetOutsideTheKnobIsKeptAndPlannedAsStoredWhileTheKnobSitsAtItsEnd)
{
    Restore restore;
    SettingsFolder folder;
    folder.write ({ { "autoTarget", "0" }, { "targetLufs", "-40" } });

    MainComponent main (false);
    EXPECT_EQ (main.targetKnob.slider.getValue(), -24.0);
    EXPECT_EQ (main.targetKnob.getValue(), -40.0);

    main.openFile (setRecording().file);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return main.plan != nullptr; }, 60000));
    EXPECT_FLOAT_EQ (main.plan->settings.targetLufs, -40.0f);
    EXPECT_FLOAT_EQ (main.plan->targetLufs, -40.0f);

    // Turning another knob keeps the stored target.
    main.amountKnob.slider.setValue (80.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (main.settings.targetLufs, -40.0f);
    EXPECT_EQ (folder.read()["targetLufs"].getDoubleValue(), -40.0);
}

TEST (SettingsStore, DamagedUnreadableAndUnwritableFilesGiveDefaultsAndLoseNothing)
{
    Restore restore;

    {
        SCOPED_TRACE ("a settings file that cannot be read");
        SettingsFolder folder;
        folder.write ({ { "skin", "dark" }, { "rangeDb", "9" } });
        const auto before = folder.file().loadFileAsString();
        ::chmod (folder.file().getFullPathName().toRawUTF8(), 0);

        {
            AsOrdinaryUser user;
            ASSERT_FALSE (juce::FileInputStream (folder.file()).openedOk());

            MainComponent main (false);
            expectSettings (main, {}, "unreadable");

            // This session's changes are kept in memory but never written over a file
            // that may still hold the user's settings.
            main.amountKnob.slider.setValue (50.0, juce::sendNotificationSync);
            EXPECT_FLOAT_EQ (main.settings.amount, 0.5f);
            main.setViewMode (1);
        }

        ::chmod (folder.file().getFullPathName().toRawUTF8(), 0600);
        EXPECT_EQ (folder.file().loadFileAsString(), before);
    }

    {
        SCOPED_TRACE ("a settings folder that cannot be written");
        SettingsFolder folder;
        const auto corvatine = folder.file().getParentDirectory();
        corvatine.createDirectory();
        ::chmod (corvatine.getFullPathName().toRawUTF8(), 0555);

        {
            AsOrdinaryUser user;
            MainComponent main (false);
            expectSettings (main, {}, "unwritable");

            main.rangeKnob.slider.setValue (3.0, juce::sendNotificationSync);
            main.setViewMode (1);
            EXPECT_FLOAT_EQ (main.settings.rangeDb, 3.0f);
        }

        ::chmod (corvatine.getFullPathName().toRawUTF8(), 0755);
        EXPECT_FALSE (folder.file().exists());
        EXPECT_EQ (corvatine.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 0);
    }

    {
        SCOPED_TRACE ("a damaged file that cannot be moved aside");
        SettingsFolder folder;
        const auto corvatine = folder.file().getParentDirectory();
        corvatine.createDirectory();
        ASSERT_TRUE (folder.file().replaceWithText ("<PROPERTIES><VALUE name=\"rangeDb\" val=\"9\">"));
        const auto before = folder.file().loadFileAsString();
        ::chmod (corvatine.getFullPathName().toRawUTF8(), 0555);

        juce::String said;
        {
            AsOrdinaryUser user;
            CapturedStandardError captured;
            MainComponent main (false);
            said = captured.text();
            expectSettings (main, {}, "damaged, unmovable");

            main.rangeKnob.slider.setValue (3.0, juce::sendNotificationSync);
            main.setViewMode (1);
        }

        ::chmod (corvatine.getFullPathName().toRawUTF8(), 0755);
        EXPECT_EQ (folder.file().loadFileAsString(), before);
        EXPECT_EQ (namesIn (corvatine), juce::StringArray ({ "Evenset.settings" }));
        EXPECT_TRUE (said.contains (folder.file().getFullPathName() + " can't be read as settings and can't be moved aside"))
            << said;
    }
}

TEST (SettingsStore, ASaveReplacesTheFileOnlyWhenCompleteKeepsALinkAndSaysOnceWhatFailed)
{
    Restore restore;

    // A user's settings of 4.2 KB: a key of another tool's with a long value, the dark
    // skin, a target of -12 LUFS without AUTO, FLAC export.
    const Values stored { { "notes", juce::String::repeatedString ("0123456789", 400) },
                          { "skin", "dark" },
                          { "targetLufs", "-12" },
                          { "autoTarget", "0" },
                          { "outputFormat", "3" } };

    enum class Place
    {
        nearlyFullDisk, // the folder is a tmpfs with one page free
        readOnlyFolder, // the folder is not the user's to write
        unreadableFile, // the file has mode 000
        readOnlyFile,   // the file has mode 444, its folder is the user's
        othersFile,     // the file is root's, mode 644, its folder is the user's
        link,           // the file is a link to one in another folder
        linkToReadOnly  // ... to one of mode 444, both folders the user's
    };
    struct Case
    {
        const char* what;
        Place place;
        juce::String said; // said once on standard error, FILE standing for the path
    };

    juce::String skipped;
    for (const auto& c : { Case { "a nearly full disk", Place::nearlyFullDisk,
                                  "the settings can't be saved to FILE (No space left on device)" },
                           Case { "a read-only folder", Place::readOnlyFolder,
                                  "the settings can't be saved to FILE (Permission denied)" },
                           Case { "a file of mode 000", Place::unreadableFile,
                                  "the settings file FILE can't be read (Permission denied)" },
                           Case { "a file of mode 444", Place::readOnlyFile,
                                  "the settings can't be saved to FILE (Permission denied)" },
                           Case { "a file of root's", Place::othersFile,
                                  "the settings can't be saved to FILE (Permission denied)" },
                           Case { "a link to the file", Place::link, {} },
                           Case { "a link to a file of mode 444", Place::linkToReadOnly,
                                  "the settings can't be saved to FILE (Permission denied)" } })
    {
        SCOPED_TRACE (c.what);
        const bool root = ::geteuid() == 0;
        if (c.place == Place::othersFile && ! root)
        {
            skipped << c.what << ": only root can give it to another user; ";
            continue;
        }

        SettingsFolder folder;
        const auto corvatine = folder.file().getParentDirectory();
        const auto dotfiles = folder.temp.folder().getChildFile ("dotfiles");
        const bool linked = c.place == Place::link || c.place == Place::linkToReadOnly;
        const auto real = linked ? dotfiles.getChildFile ("Evenset.settings") : folder.file();

        std::optional<NearlyFullDisk> disk;
        if (c.place == Place::nearlyFullDisk)
        {
            disk.emplace (corvatine);
            if (disk->whyNotMounted().isNotEmpty())
            {
                skipped << c.what << ": a tmpfs can't be mounted here (" << disk->whyNotMounted() << "); ";
                continue;
            }
        }

        folder.write (stored);
        if (linked)
        {
            ASSERT_TRUE (dotfiles.createDirectory().wasOk());
            ASSERT_TRUE (folder.file().moveFileTo (real));
            ASSERT_TRUE (real.createSymbolicLink (folder.file(), false));
        }
        const auto before = readBytes (real);
        ASSERT_GT (before.getSize(), 4096u);

        if (disk)
        {
            ASSERT_TRUE (disk->fill());
        }
        if (c.place == Place::readOnlyFolder)
            ::chmod (corvatine.getFullPathName().toRawUTF8(), 0555);
        if (c.place == Place::unreadableFile)
            ::chmod (real.getFullPathName().toRawUTF8(), 0);

        // Files the ordinary user may not write, in folders that are the user's: the
        // rename would replace them.
        const bool readOnly = c.place == Place::readOnlyFile || c.place == Place::othersFile
                              || c.place == Place::linkToReadOnly;
        if (readOnly && root)
        {
            for (const auto& f : { corvatine, dotfiles, real })
            {
                if (f.exists() && (f != real || c.place != Place::othersFile))
                {
                    ASSERT_EQ (::lchown (f.getFullPathName().toRawUTF8(), 65534, 65534), 0) << std::strerror (errno);
                }
            }
        }
        if (readOnly)
            ::chmod (real.getFullPathName().toRawUTF8(), c.place == Place::othersFile ? 0644 : 0444);

        // Two knob turns, each saved at once, and a change of view saved when the
        // component goes.
        juce::String said;
        {
            std::optional<AsOrdinaryUser> user;
            if (c.place == Place::readOnlyFolder || c.place == Place::unreadableFile || readOnly)
                user.emplace();
            CapturedStandardError captured;
            {
                MainComponent main (false);
                main.rangeKnob.slider.setValue (9.0, juce::sendNotificationSync);
                main.amountKnob.slider.setValue (50.0, juce::sendNotificationSync);
                main.settingsFile->flush();
                main.setViewMode (1);
            }
            said = captured.text();
        }
        ::chmod (corvatine.getFullPathName().toRawUTF8(), 0755);
        ::chmod (real.getFullPathName().toRawUTF8(), 0644);

        if (c.said.isEmpty())
        {
            EXPECT_TRUE (said.isEmpty()) << said;
        }
        else
        {
            EXPECT_TRUE (said.startsWith ("Evenset: " + c.said.replace ("FILE", folder.file().getFullPathName())))
                << said;
            EXPECT_EQ (occurrences (said, "Evenset: "), 1) << said;
        }

        if (linked)
        {
            // The link stays, and no temporary is left beside its target.
            EXPECT_TRUE (folder.file().isSymbolicLink());
            EXPECT_EQ (namesIn (dotfiles), juce::StringArray ({ "Evenset.settings" }));
        }

        if (c.place == Place::link)
        {
            // The link leads to the file, which holds the new values beside the other
            // tool's key.
            EXPECT_EQ (folder.file().getLinkedTarget(), real);
            auto values = folder.read();
            EXPECT_EQ (values["rangeDb"].getDoubleValue(), 9.0);
            EXPECT_EQ (values["amount"].getDoubleValue(), 0.5);
            EXPECT_EQ (values["view"], "compare");
            EXPECT_EQ (values["notes"], stored.at ("notes"));
        }
        else
        {
            // The file is as it was.
            EXPECT_TRUE (sameBytes (readBytes (real), before));
        }

        // No temporary is left beside it.
        auto names = namesIn (corvatine);
        names.removeString ("filler");
        EXPECT_EQ (names, juce::StringArray ({ "Evenset.settings" }));
    }

    if (skipped.isNotEmpty())
        GTEST_SKIP() << skipped;
}

TEST (SettingsStore, AFailedSaveIsSaidAgainOnlyAfterOneThatSucceeded)
{
    Restore restore;
    SettingsFolder folder;
    NearlyFullDisk disk (folder.file().getParentDirectory());
    if (disk.whyNotMounted().isNotEmpty())
        GTEST_SKIP() << "a tmpfs can't be mounted here (" << disk.whyNotMounted() << ")";

    folder.write ({ { "notes", juce::String::repeatedString ("0123456789", 500) } });
    CapturedStandardError captured;
    MainComponent main (false);
    const auto turn = [&main] (double range)
    {
        main.rangeKnob.slider.setValue (range, juce::sendNotificationSync);
        main.settingsFile->flush();
    };

    ASSERT_TRUE (disk.fill());
    turn (3.0);
    turn (4.0);
    EXPECT_EQ (occurrences (captured.text(), "No space left on device"), 1) << captured.text();

    ASSERT_TRUE (disk.filler().deleteFile());
    turn (5.0);
    EXPECT_EQ (folder.read()["rangeDb"].getDoubleValue(), 5.0);

    ASSERT_TRUE (disk.fill());
    turn (7.0);
    turn (8.0);
    EXPECT_EQ (occurrences (captured.text(), "No space left on device"), 2) << captured.text();
    EXPECT_EQ (folder.read()["rangeDb"].getDoubleValue(), 5.0);
}

TEST (SettingsStore, HostileFilesShowAndExportTheDefaultsAndLoseNothing)
{
    Restore restore;
    TempFolder work;
    const auto set = swellingSet (work.folder());

    // The program at its first run: no settings file at all.
    juce::Image shownByDefault;
    juce::MemoryBlock exportedByDefault;
    {
        SettingsFolder folder;
        MainComponent main (false);
        shownByDefault = openRenderAndExport (main, set, work.file ("default.wav"));
        ASSERT_TRUE (shownByDefault.isValid());
        exportedByDefault = readBytes (work.file ("default.wav"));
        ASSERT_GT (exportedByDefault.getSize(), 10000000u);
    }

    // Settings files of every kind a program can't use.
    const juce::StringArray numericKeys { "autoTarget", "targetLufs",     "amount",          "rangeDb",
                                          "ride",       "ceilingDb",      "limitDb",         "fadeInSeconds",
                                          "fadeOutSeconds", "outputFormat", "autoUpdateCheck" };
    const auto valuesFile = [numericKeys] (const juce::String& value, const char* limit)
    {
        juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n");
        for (const auto& key : numericKeys)
            text << "  <VALUE name=\"" << key << "\" val=\"" << (key == "limitDb" && limit != nullptr ? limit : value) << "\"/>\n";
        return text + "</PROPERTIES>\n";
    };

    juce::String oneMistake ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                             "  <VALUE name=\"skin\" val=\"light\"/>\n  <VALUE name=\"language\" val=\"es\"/>\n"
                             "  <VALUE name=\"autoTarget\" val=\"0\"/>\n  <VALUE name=\"targetLufs\" val=\"-11.0\"/>\n"
                             "  <VALUE name=\"amount\" val=\"0.7\">\n  <VALUE name=\"outputFormat\" val=\"3\"/>\n"
                             "  <VALUE name=\"lastFolder\" val=\"/home/dj/sets\"/>\n</PROPERTIES>\n");

    // About 230,000 values in 50 MB, the stored skin and range among them.
    std::string huge = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"skin\" val=\"dark\"/>\n"
                       "  <VALUE name=\"rangeDb\" val=\"9\"/>\n";
    const std::string filler (180, 'x');
    for (int i = 0; huge.size() < 50u * 1000 * 1000; ++i)
        huge += "  <VALUE name=\"key" + std::to_string (i) + "\" val=\"" + filler + "\"/>\n";
    huge += "</PROPERTIES>\n";

    juce::MemoryBlock randomBytes;
    std::mt19937 random (18);
    for (int i = 0; i < 4096; ++i)
    {
        const auto byte = (char) random();
        randomBytes.append (&byte, 1);
    }

    enum class Outcome
    {
        read,       // values are read, each that is not a finite number as its default
        keptAside,  // moved to Evenset.settings.unreadable
        keptBeside, // Evenset.settings.unreadable is taken: moved to ...unreadable.2
        leftAlone   // a folder: neither read nor written
    };
    struct Case
    {
        juce::String what;
        juce::MemoryBlock bytes; // the file's bytes; none for a folder
        Outcome outcome;
    };
    const auto text = [] (const juce::String& t) { return juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8()); };

    std::vector<Case> cases;
    for (const auto* value : { "nan", "inf", "-inf", "abc", "1e308" })
    {
        cases.push_back ({ juce::String ("every numeric key ") + value, text (valuesFile (value, nullptr)), Outcome::read });
        cases.push_back ({ juce::String ("every numeric key ") + value + " but a limit that lets the ceiling be read",
                           text (valuesFile (value, "1")), Outcome::read });
    }
    cases.push_back ({ "one XML mistake", text (oneMistake), Outcome::keptAside });
    cases.push_back ({ "garbage, an earlier kept copy beside it", text ("Evenset settings\nrangeDb = 9\n"), Outcome::keptBeside });
    cases.push_back ({ "0 bytes", {}, Outcome::keptAside });
    cases.push_back ({ "random bytes", randomBytes, Outcome::keptAside });
    cases.push_back ({ "50 MB of valid settings", juce::MemoryBlock (huge.data(), huge.size()), Outcome::keptAside });
    cases.push_back ({ "a folder in its place", {}, Outcome::leftAlone });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what.toStdString());
        const bool isFolder = c.outcome == Outcome::leftAlone;
        const bool keptAside = c.outcome == Outcome::keptAside || c.outcome == Outcome::keptBeside;
        const bool earlierCopy = c.outcome == Outcome::keptBeside;
        SettingsFolder folder;
        const auto corvatine = folder.file().getParentDirectory();
        ASSERT_TRUE (corvatine.createDirectory().wasOk());
        const auto earlier = corvatine.getChildFile ("Evenset.settings.unreadable");
        const auto inside = folder.file().getChildFile ("keep.txt");
        if (isFolder)
        {
            ASSERT_TRUE (folder.file().createDirectory().wasOk() && inside.replaceWithText ("mine"));
        }
        else
        {
            // The framework's replaceWithData deletes the file for no bytes.
            juce::FileOutputStream out (folder.file());
            ASSERT_TRUE (out.openedOk() && (c.bytes.isEmpty() || out.write (c.bytes.getData(), c.bytes.getSize())));
        }
        if (earlierCopy)
        {
            ASSERT_TRUE (earlier.replaceWithText ("an earlier copy"));
        }

        juce::String said;
        std::unique_ptr<MainComponent> main;
        {
            CapturedStandardError captured;
            main = std::make_unique<MainComponent> (false);
            said = captured.text();
        }
        // Whether the file is still in its place, seen before anything the test does
        // (opening, exporting) gives the program a reason to write its settings anew.
        const bool leftInPlace = folder.file().exists();

        // The window shows the defaults: the knobs, their texts, the switches, the
        // format, and after the measurement the same figures.
        expectSettings (*main, {}, c.what);
        EXPECT_TRUE (main->automaticChecksOn());
        EXPECT_EQ (MainComponent::rangeValueText (main->rangeKnob.slider.getValue()),
                   juce::String::fromUTF8 ("\xc2\xb1") + "6.0 dB");

        AlertRecorder alerts;
        const auto target = work.file ("export.wav");
        const auto shown = openRenderAndExport (*main, set, target);
        ASSERT_TRUE (shown.isValid());
        EXPECT_EQ (evenset::testing::pixelsChanged (shown, shownByDefault, main->getBottomArea(), 0), 0);

        // The export is the defaults' export.
        EXPECT_TRUE (alerts.alerts.empty()) << (alerts.alerts.empty() ? "" : alerts.alerts[0].message);
        EXPECT_EQ (main->exportedFile, target);
        EXPECT_TRUE (sameBytes (readBytes (target), exportedByDefault));

        // Nothing is lost: the file is kept aside under a name of its own, an earlier
        // kept copy stays as it was, and a line on standard error tells where.
        const auto kept = corvatine.getChildFile (earlierCopy ? "Evenset.settings.unreadable.2" : "Evenset.settings.unreadable");
        if (keptAside)
        {
            EXPECT_TRUE (sameBytes (readBytes (kept), c.bytes));
            EXPECT_FALSE (leftInPlace);
            EXPECT_TRUE (said.contains ("kept as " + kept.getFullPathName())) << said;
        }
        else if (isFolder)
        {
            EXPECT_TRUE (said.contains (folder.file().getFullPathName() + " is a folder, not a settings file")) << said;
        }
        else
        {
            EXPECT_TRUE (said.isEmpty()) << said;
        }
        if (earlierCopy)
        {
            EXPECT_EQ (earlier.loadFileAsString(), "an earlier copy");
        }

        // A change is saved in a fresh file beside the kept one; a folder stays a folder.
        main->rangeKnob.slider.setValue (9.0, juce::sendNotificationSync);
        main->settingsFile->flush();
        if (isFolder)
        {
            EXPECT_TRUE (folder.file().isDirectory());
            EXPECT_EQ (inside.loadFileAsString(), "mine");
        }
        else
        {
            auto values = folder.read();
            EXPECT_EQ (values["rangeDb"].getDoubleValue(), 9.0);
            EXPECT_EQ (values["amount"].getDoubleValue(), 1.0);
        }
        if (keptAside)
        {
            EXPECT_TRUE (sameBytes (readBytes (kept), c.bytes));
        }

        EXPECT_EQ (namesIn (corvatine).size(), 1 + (keptAside ? 1 : 0) + (earlierCopy ? 1 : 0));
    }
}

TEST (SettingsStore, TheFileLivesUnderTheConfigurationHome)
{
    TempFolder home;
    ScopedEnvironment homeVariable ("HOME", home.folder().getFullPathName());

    {
        ScopedEnvironment config ("XDG_CONFIG_HOME");
        EXPECT_EQ (evenset::settingsFileLocation(), home.folder().getChildFile (".config/Corvatine/Evenset.settings"));
    }
    {
        ScopedEnvironment config ("XDG_CONFIG_HOME", "relative/config");
        EXPECT_EQ (evenset::settingsFileLocation(), home.folder().getChildFile (".config/Corvatine/Evenset.settings"));
    }
    {
        ScopedEnvironment config ("XDG_CONFIG_HOME", home.folder().getChildFile ("elsewhere").getFullPathName());
        EXPECT_EQ (evenset::settingsFileLocation(), home.folder().getChildFile ("elsewhere/Corvatine/Evenset.settings"));
    }

    EXPECT_EQ (evenset::skinSettingName (0), "light");
    EXPECT_EQ (evenset::skinSettingName (1), "medium");
    EXPECT_EQ (evenset::skinSettingName (2), "dark");
    EXPECT_EQ (evenset::skinSettingName (7), "light");
    EXPECT_EQ (evenset::skinFromSettingName ("light"), 0);
    EXPECT_EQ (evenset::skinFromSettingName ("dark"), 2);
    EXPECT_EQ (evenset::skinFromSettingName (""), 1);
}
