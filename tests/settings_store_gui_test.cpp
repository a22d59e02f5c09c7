// The settings file as the main component reads and writes it: real files in a settings
// folder of the test's own ($XDG_CONFIG_HOME), read by a real main component at its
// construction and written by its own operations.

#include "app/MainComponent.h"
#include "app/SettingsStore.h"
#include "app/look/Skin.h"
#include "engine/LameLibrary.h"
#include "engine/TextLookup.h"
#include "support/AudioFixtures.h"
#include "support/MessagePump.h"
#include "support/ScopedEnvironment.h"
#include "support/SetRecording.h"

#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>

namespace
{
using namespace evenset::fixtures;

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

TEST (SettingsStore, ATargetOutsideTheKnobIsPlannedAsStoredWhileTheKnobShowsItsEnd)
{
    Restore restore;
    SettingsFolder folder;
    folder.write ({ { "autoTarget", "0" }, { "targetLufs", "-40" } });

    MainComponent main (false);
    EXPECT_EQ (main.targetKnob.slider.getValue(), -24.0);

    main.openFile (setRecording().file);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return main.plan != nullptr; }, 60000));
    EXPECT_FLOAT_EQ (main.plan->settings.targetLufs, -40.0f);
    EXPECT_FLOAT_EQ (main.plan->targetLufs, -40.0f);
}

TEST (SettingsStore, DamagedUnreadableAndUnwritableFilesGiveDefaultsAndLoseNothing)
{
    Restore restore;

    {
        SCOPED_TRACE ("not XML");
        SettingsFolder folder;
        folder.file().getParentDirectory().createDirectory();
        folder.file().replaceWithText ("<PROPERTIES><VALUE name=\"skin\" val=\"dark\"");

        MainComponent main (false);
        expectSettings (main, {}, "not XML");

        // Nothing usable was in it: the next save replaces it with a whole file.
        main.amountKnob.slider.setValue (50.0, juce::sendNotificationSync);
        main.settingsFile->flush();
        EXPECT_EQ (folder.read()["amount"].getDoubleValue(), 0.5);
    }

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
        SCOPED_TRACE ("a folder where the settings file belongs");
        SettingsFolder folder;
        folder.file().createDirectory();

        MainComponent main (false);
        expectSettings (main, {}, "folder");
        main.rangeKnob.slider.setValue (3.0, juce::sendNotificationSync);
        EXPECT_TRUE (folder.file().isDirectory());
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
