// Hostile settings files with the real program, started as a user starts it, with the
// recorded set made by sox on the command line, on the test's own X display. A file with
// one XML mistake is kept aside (standard error says where) and the program starts from
// the defaults; a file whose numbers are not numbers shows the very same knobs and
// figures, and a termination request still ends it. A settings folder whose file system
// holds every write (a network home that stopped answering) does not keep the program
// from ending, nor a later launch from opening its file. The running instance removes
// the temporaries that saves cut short left beside the settings file, and nothing else;
// a later launch that hands over its command line removes nothing. Screenshots go to
// build/tests/rendered/ to be looked at.

#include "program/ProgramHome.h"
#include "program/RunningProgram.h"
#include "support/AudioFixtures.h"
#include "support/ComponentRendering.h"
#include "support/ExportFixtures.h"
#include "support/HoldingFolder.h"
#include "support/SetRecording.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace
{
using namespace evenset::fixtures;
using namespace evenset::program;
using evenset::testing::pixelsChanged;

// The knob card and the RESULT panel in the window at its first size, 1180 x 780.
const juce::Rectangle<int> knobsAndResult { 16, 614, 1148, 150 };

class ProgramSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (window.isDisplayOpen()) << "needs Xvfb"; }

    std::unique_ptr<RunningProgram> startWithSet (const juce::String& settings)
    {
        EXPECT_TRUE (home.settingsFile().getParentDirectory().createDirectory().wasOk());
        EXPECT_TRUE (home.settingsFile().replaceWithText (settings, false, false, "\n"));
        auto program = std::make_unique<RunningProgram> (juce::StringArray { setRecording().file.getFullPathName() },
                                                         home.folder().getChildFile ("output-" + juce::String (++runs) + ".txt"));
        EXPECT_TRUE (window.waitForWindowOf (program->getPid(), 120000)) << program->getOutput();
        return program;
    }

    // The window once the set is planned (the medium skin's figures drawn) and the knobs
    // and the RESULT panel are the same in two captures in a row.
    juce::Image waitForPlannedWindow()
    {
        juce::Image last;
        return waitForWindowImage (window, [&last] (const juce::Image& image)
                                   {
                                       const bool settled = last.isValid() && showsPlanFigures (image, 1)
                                                            && pixelsChanged (image, last, knobsAndResult, 0) == 0;
                                       last = image;
                                       return settled;
                                   });
    }

    static void save (const juce::Image& image, const juce::String& name)
    {
        ASSERT_TRUE (image.isValid()) << name;
        evenset::testing::writePng (image, evenset::testing::renderedImagesFolder().getChildFile ("program-settings-" + name + ".png"));
    }

    ProgramWindow window;
    ProgramHome home;
    int runs = 0;
};
} // namespace

TEST_F (ProgramSettingsTest, HostileSettingsShowTheDefaultsLoseNothingAndTheProgramStillQuits)
{
    const auto setFolder = setRecording().file.getParentDirectory().getFullPathName();

    // A user's light, Spanish settings with FLAC export and a folder of their own, one
    // "/>" short: not read, kept aside, and the program starts from the defaults.
    const juce::String oneMistake ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                   "  <VALUE name=\"skin\" val=\"light\"/>\n  <VALUE name=\"language\" val=\"es\"/>\n"
                                   "  <VALUE name=\"autoTarget\" val=\"0\"/>\n  <VALUE name=\"targetLufs\" val=\"-11.0\"/>\n"
                                   "  <VALUE name=\"amount\" val=\"0.7\">\n  <VALUE name=\"outputFormat\" val=\"3\"/>\n"
                                   "  <VALUE name=\"lastFolder\" val=\"/home/dj/sets\"/>\n</PROPERTIES>\n");
    const auto kept = home.settingsFile().getSiblingFile ("Evenset.settings.unreadable");

    auto program = startWithSet (oneMistake);
    const auto defaults = waitForPlannedWindow();
    save (defaults, "kept-aside");
    ASSERT_TRUE (defaults.isValid()) << program->getOutput();
    EXPECT_TRUE (program->getOutput().contains ("kept as " + kept.getFullPathName())) << program->getOutput();
    EXPECT_EQ (kept.loadFileAsString(), oneMistake);

    EXPECT_EQ (closeAndWaitForExit (window, *program), 0) << program->getOutput();
    EXPECT_EQ (kept.loadFileAsString(), oneMistake);
    EXPECT_EQ (home.storedSetting ("lastFolder"), setFolder);

    // Numbers that are not numbers, the knobs' keys among them: each takes its default,
    // so the window is the one above, and SIGTERM quits as the close button does.
    program = startWithSet ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                            "  <VALUE name=\"rangeDb\" val=\"nan\"/>\n  <VALUE name=\"amount\" val=\"inf\"/>\n"
                            "  <VALUE name=\"limitDb\" val=\"nan\"/>\n  <VALUE name=\"targetLufs\" val=\"1e308\"/>\n"
                            "  <VALUE name=\"fadeOutSeconds\" val=\"-inf\"/>\n  <VALUE name=\"autoTarget\" val=\"abc\"/>\n"
                            "</PROPERTIES>\n");
    const auto notNumbers = waitForPlannedWindow();
    save (notNumbers, "not-numbers");
    ASSERT_TRUE (notNumbers.isValid()) << program->getOutput();
    EXPECT_EQ (pixelsChanged (notNumbers, defaults, knobsAndResult, 0), 0);

    program->sendSignal (SIGTERM);
    int status = -1;
    ASSERT_TRUE (program->waitForExit (60000, status)) << program->getOutput();
    EXPECT_EQ (status, 0) << program->getOutput();
    EXPECT_EQ (home.storedSetting ("lastFolder"), setFolder);
}

TEST_F (ProgramSettingsTest, QuittingWhileTheSettingsFolderHoldsAWriteEndsAndALaterLaunchOpensItsFile)
{
    // The settings folder is a file system passed through to a folder of the test's.
    const auto backing = home.folder().getChildFile ("config-store");
    const auto stored = backing.getChildFile ("Corvatine/Evenset.settings");
    ASSERT_TRUE (stored.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (stored.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                         "  <VALUE name=\"lastFolder\" val=\"/home/dj/sets\"/>\n</PROPERTIES>\n"));
    const auto before = readBytes (stored);

    HoldingFolder folder (backing, home.config);
    if (! folder.isMounted())
        GTEST_SKIP() << "a FUSE folder can't be mounted here (it needs /dev/fuse, root and python3-fusepy): "
                     << folder.whyNotMounted();
    ASSERT_TRUE (folder.holdWrites());

    // The set is measured and its folder stored: the delayed save's write is held.
    const auto set = setRecording().file;
    RunningProgram first (juce::StringArray { set.getFullPathName() }, home.folder().getChildFile ("output-held.txt"));
    ASSERT_TRUE (window.waitForWindowOf (first.getPid(), 120000)) << first.getOutput();
    ASSERT_TRUE (folder.waitForHeldWrite (120000).startsWith ("/Corvatine/")) << first.getOutput();

    // The close button ends the program all the same, the settings file is as it was,
    // and standard error says that the last changes may be lost.
    EXPECT_EQ (closeAndWaitForExit (window, first), 0) << first.getOutput();
    EXPECT_TRUE (readBytes (stored) == before);
    EXPECT_TRUE (first.getOutput().contains ("the last changes may not be kept")) << first.getOutput();

    // A later launch is the running instance, not one that hands its file to the first,
    // and opens its file while the writes are still held.
    RunningProgram later (juce::StringArray { set.getFullPathName() }, home.folder().getChildFile ("output-later.txt"));
    ASSERT_TRUE (window.waitForWindowOf (later.getPid(), 120000)) << later.getOutput();
    const auto planned = waitForPlannedWindow();
    save (planned, "later-launch");
    ASSERT_TRUE (planned.isValid()) << later.getOutput();

    folder.release();
    EXPECT_EQ (closeAndWaitForExit (window, later), 0) << later.getOutput();
    EXPECT_EQ (home.storedSetting ("lastFolder"), set.getParentDirectory().getFullPathName());

    // The temporary of the write that was held when the first quit went with the later
    // launch's start.
    EXPECT_EQ (namesIn (stored.getParentDirectory()).joinIntoString (" "), "Evenset.settings");
}

TEST_F (ProgramSettingsTest, TheRunningInstanceRemovesWhatSavesLeftAndALaterLaunchRemovesNothing)
{
    // The settings file is a link to a file of dotfiles, beside which saves make their
    // temporaries.
    const auto corvatine = home.settingsFile().getParentDirectory();
    const auto dotfiles = home.folder().getChildFile ("dotfiles");
    const auto real = dotfiles.getChildFile ("evenset.xml");
    ASSERT_TRUE (corvatine.createDirectory().wasOk());
    ASSERT_TRUE (dotfiles.createDirectory().wasOk());
    ASSERT_TRUE (real.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                       "  <VALUE name=\"rangeDb\" val=\"9\"/>\n</PROPERTIES>\n"));
    ASSERT_TRUE (real.createSymbolicLink (home.settingsFile(), false));

    const auto make = [] (const juce::File& folder, const juce::StringArray& names)
    {
        for (const auto& name : names)
            EXPECT_TRUE (folder.getChildFile (name).replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROP"));
    };

    // Saves cut short, beside the link and beside its target...
    make (corvatine, { "Evenset.settings.saving-3f9a0c2e71b4d856", "Evenset.settings.saving-0" });
    make (dotfiles, { "evenset.xml.saving-a1" });

    // ...and what only looks like them: other names, a folder and a link (to a file
    // that stays too).
    const juce::StringArray lookalikes { "Evenset.settings.saving-",
                                         "Evenset.settings.saving-3F9A",
                                         "Evenset.settings.saving-12g4",
                                         "Evenset.settings.saving-1a2b.bak",
                                         "Evenset.settings.saving-0123456789abcdef0",
                                         "Evenset.settings.unreadable",
                                         "Other.settings.saving-1a2b",
                                         "evenset.xml.saving-77" };
    make (corvatine, lookalikes);
    ASSERT_TRUE (corvatine.getChildFile ("Evenset.settings.saving-beef").createDirectory().wasOk());
    const auto linked = home.folder().getChildFile ("kept.txt");
    ASSERT_TRUE (linked.replaceWithText ("kept"));
    ASSERT_TRUE (linked.createSymbolicLink (corvatine.getChildFile ("Evenset.settings.saving-dead"), false));

    auto expectedInCorvatine = lookalikes;
    expectedInCorvatine.addArray ({ "Evenset.settings", "Evenset.settings.saving-beef", "Evenset.settings.saving-dead" });
    expectedInCorvatine.sort (false);
    const juce::StringArray expectedInDotfiles { "evenset.xml" };

    // The instance that holds the lock has removed the leftovers when its window shows.
    RunningProgram first (juce::StringArray(), home.folder().getChildFile ("output-first.txt"));
    ASSERT_TRUE (window.waitForWindowOf (first.getPid(), 120000)) << first.getOutput();
    EXPECT_EQ (namesIn (corvatine).joinIntoString (" "), expectedInCorvatine.joinIntoString (" "));
    EXPECT_EQ (namesIn (dotfiles).joinIntoString (" "), expectedInDotfiles.joinIntoString (" "));
    EXPECT_TRUE (home.settingsFile().isSymbolicLink());
    EXPECT_EQ (linked.loadFileAsString(), "kept");

    // A later launch hands over its command line and ends; it removes nothing.
    make (corvatine, { "Evenset.settings.saving-c0ffee" });
    make (dotfiles, { "evenset.xml.saving-c0ffee" });
    RunningProgram second (juce::StringArray(), home.folder().getChildFile ("output-second.txt"));
    int status = -1;
    ASSERT_TRUE (second.waitForExit (120000, status)) << second.getOutput();
    EXPECT_EQ (status, 0) << second.getOutput();
    EXPECT_FALSE (window.hasWindowOf (second.getPid()));
    EXPECT_TRUE (corvatine.getChildFile ("Evenset.settings.saving-c0ffee").existsAsFile());
    EXPECT_TRUE (dotfiles.getChildFile ("evenset.xml.saving-c0ffee").existsAsFile());

    EXPECT_EQ (closeAndWaitForExit (window, first), 0) << first.getOutput();
    EXPECT_TRUE (real.loadFileAsString().contains ("rangeDb"));
}
