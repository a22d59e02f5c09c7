// The settings file's writes: handed to a thread of their own, in order, the newest
// winning, the delayed save and the last changes written too, and never a half-written
// file, even when the program is killed in the middle of a write. A temporary that a save
// still writes is not taken for a leftover.

#include "app/SettingsFile.h"
#include "app/SettingsStore.h"
#include "support/AudioFixtures.h"
#include "support/ExportFixtures.h"
#include "support/HoldingFolder.h"
#include "support/MessagePump.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>

namespace
{
using evenset::SettingsFile;
using namespace evenset::fixtures;

constexpr const char* childVariable = "EVENSET_SETTINGS_WRITER_CHILD";
constexpr int manyKeys = 3000;

SettingsFile::Options optionsWithDelay (int milliseconds)
{
    auto options = evenset::settingsOptions();
    options.millisecondsBeforeSaving = milliseconds;
    return options;
}

// The file as it is on disk: its values, or nothing when it is no whole settings file.
std::unique_ptr<juce::PropertiesFile> readBack (const juce::File& file)
{
    auto options = evenset::settingsOptions();
    options.doNotSave = true;
    auto read = std::make_unique<juce::PropertiesFile> (file, options);
    return read->isValidFile() ? std::move (read) : nullptr;
}
} // namespace

TEST (SettingsFile, SavesReachTheDiskInOrderAndTheNewestWins)
{
    TempFolder temp;
    const auto file = temp.file ("Corvatine/Evenset.settings");
    {
        SettingsFile settings (file, optionsWithDelay (3000));
        for (int i = 0; i <= 500; ++i)
        {
            settings.setValue ("count", i);
            settings.setValue ("skin", i % 2 == 0 ? "dark" : "light");
            settings.saveIfNeeded();
        }
        settings.flush();

        auto onDisk = readBack (file);
        ASSERT_NE (onDisk, nullptr);
        EXPECT_EQ (onDisk->getIntValue ("count"), 500);
        EXPECT_EQ (onDisk->getValue ("skin"), "dark");

        // A change left to the delayed save is not on disk yet...
        settings.setValue ("view", "compare");
        settings.flush();
        EXPECT_FALSE (readBack (file)->containsKey ("view"));
    }

    // ...and is written when the file goes.
    auto onDisk = readBack (file);
    ASSERT_NE (onDisk, nullptr);
    EXPECT_EQ (onDisk->getValue ("view"), "compare");
    EXPECT_EQ (onDisk->getIntValue ("count"), 500);

    // No temporary file is left beside it.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST (SettingsFile, TheDelayedSaveWritesOnItsOwn)
{
    TempFolder temp;
    const auto file = temp.file ("Evenset.settings");
    SettingsFile settings (file, optionsWithDelay (100));
    settings.setValue ("lastFolder", "/music/sets");
    EXPECT_FALSE (file.exists());

    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    {
                                        settings.flush();
                                        auto onDisk = readBack (file);
                                        return onDisk != nullptr && onDisk->getValue ("lastFolder") == "/music/sets";
                                    },
                                    5000));
    EXPECT_FALSE (settings.needsToBeSaved());
}

TEST (SettingsFile, WhatTheOptionsForbidIsNeverWritten)
{
    TempFolder temp;
    const auto file = temp.file ("Evenset.settings");
    auto options = optionsWithDelay (3000);
    options.doNotSave = true;
    {
        SettingsFile settings (file, options);
        settings.setValue ("skin", "dark");
        EXPECT_FALSE (settings.saveIfNeeded());
        settings.flush();
    }
    EXPECT_FALSE (file.exists());

    // A folder where the file belongs stays a folder.
    file.createDirectory();
    {
        SettingsFile settings (file, optionsWithDelay (3000));
        settings.setValue ("skin", "dark");
        EXPECT_FALSE (settings.saveIfNeeded());
    }
    EXPECT_TRUE (file.isDirectory());
}

TEST (SettingsFile, ATemporaryThatASaveStillWritesIsNoLeftover)
{
    // The settings folder is a file system whose writes can be held (a network home that
    // stopped answering, or just a slow disk).
    TempFolder temp;
    const auto backing = temp.file ("backing");
    HoldingFolder folder (backing, temp.file ("config"));
    if (! folder.isMounted())
        GTEST_SKIP() << "a FUSE folder can't be mounted here (it needs /dev/fuse, root and python3-fusepy): "
                     << folder.whyNotMounted();

    const auto file = temp.file ("config/Evenset.settings");
    SettingsFile settings (file, optionsWithDelay (3000));
    ASSERT_TRUE (folder.holdWrites());
    settings.setValue ("rangeDb", 9);
    ASSERT_TRUE (settings.saveIfNeeded());
    ASSERT_TRUE (folder.waitForHeldWrite (30000).startsWith ("/Evenset.settings.saving-"));

    // An instance that starts while the save is held (this one quitting) leaves its
    // temporary be, without waiting for the write, and the save completes once the
    // write goes through.
    std::atomic<bool> looked { false };
    std::thread starting ([&] { evenset::removeLeftoverTemporaries (file); looked = true; });
    const bool lookedWhileHeld = pumpMessagesUntil ([&] { return looked.load(); }, 30000);
    folder.release();
    starting.join();
    settings.flush();
    EXPECT_TRUE (lookedWhileHeld);

    auto onDisk = readBack (file);
    ASSERT_NE (onDisk, nullptr);
    EXPECT_EQ (onDisk->getIntValue ("rangeDb"), 9);
    EXPECT_EQ (namesIn (backing).joinIntoString (" "), "Evenset.settings");
}

// Run as a child of this program: saves a large settings file over and over until it
// is killed.
TEST (SettingsFileChild, SavesUntilKilled)
{
    const char* path = std::getenv (childVariable);
    if (path == nullptr)
        GTEST_SKIP() << "runs only as a child of the killed-writer case";

    SettingsFile settings (juce::File (path), optionsWithDelay (3000));
    for (int round = 0;; ++round)
    {
        for (int k = 0; k < manyKeys; ++k)
            settings.setValue ("key" + juce::String (k), round);
        settings.saveIfNeeded();
        settings.flush();
    }
}

TEST (SettingsFile, AWriteCutShortNeverLeavesAHalfWrittenFile)
{
    TempFolder temp;
    const auto file = temp.file ("Evenset.settings");
    ScopedEnvironment child (childVariable, file.getFullPathName());

    const auto self = thisTestProgram().getFullPathName().toStdString();
    const std::string filter = "--gtest_filter=SettingsFileChild.*";
    std::mt19937 random (7);

    int checked = 0;
    for (int kill = 0; kill < 12; ++kill)
    {
        file.deleteFile();
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            ::execl (self.c_str(), self.c_str(), filter.c_str(), (char*) nullptr);
            ::_exit (127);
        }

        // Once it is writing, killed at some moment in the middle of it.
        for (int i = 0; i < 3000 && ! file.exists(); ++i)
            juce::Thread::sleep (10);
        juce::Thread::sleep ((int) (random() % 80));
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);

        if (! file.exists())
            continue;

        auto onDisk = readBack (file);
        ASSERT_NE (onDisk, nullptr) << "kill " << kill << ": the file is not whole";
        const auto round = onDisk->getIntValue ("key0");
        for (int k = 0; k < manyKeys; ++k)
            ASSERT_EQ (onDisk->getIntValue ("key" + juce::String (k), -1), round) << "kill " << kill << ", key " << k;
        ++checked;
    }
    EXPECT_EQ (checked, 12);
}
