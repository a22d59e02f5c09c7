// The real program under the test's X display (Xvfb in CI), started as a user starts
// it: its window and its title, size and limits; a recording made by sox measured and
// planned; closing and signals (also with a job or the audio thread stuck, or playing from
// a share whose reads are held), second
// launches, simultaneous launches, a killed instance; and the message under the drop
// zone for files it cannot read; skin and language switched in the settings menu with
// the mouse and found again after a restart.
// Screenshots of every skin in both languages go to build/tests/rendered/ to be looked
// at.
//
// Each case runs the program with a home, settings and socket folder of its own; its
// audio goes to a null ALSA device (in one case to an output that stops taking samples).

#include "program/ProgramInput.h"
#include "program/ProgramHome.h"
#include "program/RunningProgram.h"
#include "support/AudioFixtures.h"
#include "support/ComponentRendering.h"
#include "support/HoldingFolder.h"
#include "support/ScopedEnvironment.h"
#include "support/SetRecording.h"
#include "support/SpecialFiles.h"
#include "support/StalledAudioOutput.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace evenset::fixtures;
using namespace evenset::program;

const char* const skinNames[] = { "light", "medium", "dark" };
// CUT LEFT / RIGHT in the window's layout at 1180 x 780.
const juce::Point<int> cutButton { 359, 87 };

// A user of the program: home, settings, socket folder, and a null audio output.
class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (window.isDisplayOpen()) << "needs an X display (run under xvfb-run)";
    }

    juce::File settingsFile() const { return home.settingsFile(); }

    void writeSettings (int skin, int language) const
    {
        settingsFile().getParentDirectory().createDirectory();
        settingsFile().replaceWithText (juce::String ("<PROPERTIES><VALUE name=\"skin\" val=\"") + skinNames[skin]
                                        + "\"/><VALUE name=\"language\" val=\"" + (language == 1 ? "es" : "en")
                                        + "\"/></PROPERTIES>");
    }

    std::unique_ptr<RunningProgram> start (const juce::StringArray& arguments)
    {
        return std::make_unique<RunningProgram> (arguments, home.folder().getChildFile ("output-" + juce::String (++runs) + ".txt"));
    }

    juce::Image waitForImage (const std::function<bool (const juce::Image&)>& done, int timeoutMs = 60000)
    {
        return waitForWindowImage (window, done, timeoutMs);
    }

    static void save (const juce::Image& image, const juce::String& name)
    {
        ASSERT_TRUE (image.isValid()) << name;
        evenset::testing::writePng (image, evenset::testing::renderedImagesFolder().getChildFile ("program-" + name + ".png"));
    }

    // Closes the window as a window manager's close button does, once, and expects the
    // program to end with status 0.
    void closeAndExpectCleanExit (RunningProgram& program)
    {
        EXPECT_EQ (closeAndWaitForExit (window, program, closeTimeoutMs), 0) << program.getOutput();
    }

    void moveMouse (juce::Point<int> inWindow) { moveMouseTo (window.getBounds().getPosition() + inWindow); }

    void click (juce::Point<int> inWindow) { clickOnScreen (window.getBounds().getPosition() + inWindow); }

    // The popup menus on the screen, in screen coordinates, in the order they opened
    // (a submenu after its menu). The display is the test's own.
    static std::vector<juce::Rectangle<int>> menuWindows()
    {
        std::vector<juce::Rectangle<int>> menus;
        for (const auto& menu : topWindows ("menu"))
            menus.push_back (menu.bounds);
        std::sort (menus.begin(), menus.end(), [] (auto& a, auto& b) { return a.getX() < b.getX(); });
        return menus;
    }

    static bool waitForMenus (size_t count, int timeoutMs)
    {
        return waitUntil ([count] { return menuWindows().size() == count; }, timeoutMs);
    }

    bool waitForSetting (const char* key, const juce::String& value, int timeoutMs) const
    {
        return waitUntil ([&] { return home.storedSetting (key) == value; }, timeoutMs);
    }

    // SETTINGS clicked, the submenu in the given row of the settings menu opened by
    // pointing at it, and the item in the given row of the submenu clicked, as a user
    // does; true once the program stored the value. Each step waits for what the next
    // one needs: the menus shown and drawn, and after the click the menus closed. Menus
    // left open by a click that did not reach the item are closed and opened again.
    // Screenshots of the open menus are saved under name.
    bool chooseInSettingsSubmenu (int row, int itemRow, int items, const char* key, const juce::String& value,
                                  const juce::String& name)
    {
        const juce::Point<int> settingsButton { 1116, 36 };
        const auto scratch = home.file ("screen.png");

        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const auto menu = openMenu (window.getBounds().getPosition() + settingsButton).bounds;
            if (menu.isEmpty())
                continue;

            // The header, audio output, skin, language, reset, two update items and the
            // web site; a separator may show as a band of its own.
            const auto rows = waitForTextRows (menu, scratch, [] (size_t n) { return n >= 8; });
            if (rows.size() < 8)
                continue;

            moveMouseTo ({ menu.getX() + 40, menu.getY() + rows[(size_t) row] });
            if (! waitForMenus (2, 30000))
                continue;

            // The menus as they are now: they may have closed since they were counted.
            const auto menus = menuWindows();
            if (menus.size() != 2)
                continue;
            const auto submenu = menus[1];
            const auto itemRows = waitForTextRows (submenu, scratch, [items] (size_t n) { return (int) n == items; });
            if ((int) itemRows.size() != items)
                continue;
            save (screenshot (scratch).getClippedImage (menu.getUnion (submenu).expanded (4)), name);

            // Across to the submenu along its row, then down to the item.
            moveMouseTo ({ submenu.getX() + 30, menu.getY() + rows[(size_t) row] });
            clickOnScreen ({ submenu.getX() + 30, submenu.getY() + itemRows[(size_t) itemRow] });

            // The item taken, the menus close and the value is stored at once.
            if (waitUntil ([&] { return home.storedSetting (key) == value || menuWindows().empty(); }, 30000)
                && waitForSetting (key, value, 60000))
                return true;
        }
        return false;
    }

    // Generous for a sanitizer build on a busy machine: closed just after its window
    // showed or while measuring, such a program on two busy cores took up to 11 s to
    // get to the request, and a request that is never handled still fails.
    static constexpr int closeTimeoutMs = 60000;

    ProgramWindow window;
    ProgramHome home;
    int runs = 0;
};

// A second recording in a folder of its own, unlike the set.
juce::File otherRecording (const TempFolder& temp)
{
    const auto folder = temp.folder().getChildFile ("other folder");
    folder.createDirectory();
    const auto file = folder.getChildFile ("Late night.flac");
    const auto run = runTool ({ "sox", "-R", "-D", "-n", "-r", "48000", "-c", "2", "-b", "16", file.getFullPathName(),
                                "synth", "90", "pinknoise", "gain", "-24", "tremolo", "0.05", "80" });
    EXPECT_TRUE (run.ok()) << run.output;
    return file;
}
} // namespace

TEST_F (ProgramTest, OpensMeasuresAndShowsASetInEverySkinAndLanguageAndClosesCleanly)
{
    const auto set = setRecording().file;
    ASSERT_TRUE (set.existsAsFile());

    for (int language = 0; language < 2; ++language)
    {
        for (int skin = 0; skin < 3; ++skin)
        {
            SCOPED_TRACE (juce::String (skinNames[skin]) + (language == 1 ? " es" : " en"));
            settingsFile().deleteFile();
            writeSettings (skin, language);

            auto program = start ({ set.getFullPathName() });
                ASSERT_TRUE (window.waitForWindowOf (program->getPid(), 120000)) << program->getOutput();

            const auto image = waitForImage ([skin] (const juce::Image& i) { return showsPlanFigures (i, skin); });
            save (image, juce::String ("ready-") + skinNames[skin] + (language == 1 ? "-es" : "-en"));

            closeAndExpectCleanExit (*program);

            // The settings file is there, with the folder of the measured recording.
            ASSERT_TRUE (settingsFile().existsAsFile());
            EXPECT_TRUE (settingsFile().loadFileAsString().contains (set.getParentDirectory().getFullPathName()));
        }
    }
}

TEST_F (ProgramTest, TheWindowHasItsTitleSizeLimitsAndIconAndClosesAtOnceWhenIdle)
{
    // Empty, nothing happens in the window after it shows (and with a set, nothing once
    // it is planned): whatever the program still has to do with the display must not
    // wait for the next event to come along.
    writeSettings (1, 0);
    for (const bool withSet : { false, true })
    {
        SCOPED_TRACE (withSet ? "with a set" : "empty");
        auto program = start (withSet ? juce::StringArray { setRecording().file.getFullPathName() } : juce::StringArray());
        ASSERT_TRUE (window.waitForWindowOf (program->getPid(), 120000)) << program->getOutput();

        EXPECT_EQ (window.getTitle(), "Evenset");
        EXPECT_EQ (window.getBounds().getWidth(), 1180);
        EXPECT_EQ (window.getBounds().getHeight(), 780);
        EXPECT_EQ (window.getIconSize(), juce::Point<int> (256, 256));

        // The limits reach the window manager once the program has handled its window's
        // first configure event: seconds later for a program slowed by the sanitizers on
        // a busy machine, never if that event waits for another to come along.
        juce::Point<int> minimum, maximum;
        const auto end = juce::Time::getMillisecondCounter() + 60000;
        while (! window.getSizeLimits (minimum, maximum) && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (10);
        ASSERT_TRUE (window.getSizeLimits (minimum, maximum));
        EXPECT_EQ (minimum, juce::Point<int> (1000, 700));
        EXPECT_EQ (maximum, juce::Point<int> (6000, 4000));

        if (withSet)
        {
            ASSERT_TRUE (waitForImage ([] (const juce::Image& i) { return showsPlanFigures (i, 1); }).isValid());
        }

        // Idle for a while, then one close request.
        juce::Thread::sleep (500);
        closeAndExpectCleanExit (*program);
    }
}

TEST_F (ProgramTest, ALaterLaunchHandsItsRecordingToTheRunningInstance)
{
    writeSettings (1, 0);
    const auto set = setRecording().file;
    const auto other = otherRecording (home);

    auto first = start ({ set.getFullPathName() });
    ASSERT_TRUE (window.waitForWindowOf (first->getPid(), 120000)) << first->getOutput();
    const auto firstImage = waitForImage ([] (const juce::Image& i) { return showsPlanFigures (i, 1); });
    ASSERT_TRUE (firstImage.isValid());

    // The header's line that names the loaded recording.
    const juce::Rectangle<int> fileLine (294, 14, firstImage.getWidth() - 530, 44);
    const auto namesOtherRecording = [&firstImage, fileLine] (const juce::Image& i)
    { return evenset::testing::pixelsChanged (i, firstImage, fileLine, 0) > 0; };

    // The later launch ends at once with status 0, without a window of its own.
    auto second = start ({ other.getFullPathName() });
    int status = -1;
    ASSERT_TRUE (second->waitForExit (120000, status)) << second->getOutput();
    EXPECT_EQ (status, 0) << second->getOutput();
    EXPECT_FALSE (window.hasWindowOf (second->getPid()));

    // The running instance measures the new recording: the drop zone never shows, the
    // result panel empties while it measures and fills with the new plan, and the
    // header names the new recording.
    const auto image = waitForImage ([&] (const juce::Image& i) { return namesOtherRecording (i) && showsPlanFigures (i, 1); });
    save (image, "second-launch-medium-en");

    closeAndExpectCleanExit (*first);
    EXPECT_TRUE (settingsFile().loadFileAsString().contains (other.getParentDirectory().getFullPathName()));
}

TEST_F (ProgramTest, FilesItCannotReadShowTheirMessageUnderTheDropZone)
{
    const auto notAudio = home.file ("Set list.wav");
    notAudio.replaceWithText ("1. Opening track\n2. Second track\n");

    // A FLAC recording cut off in its first frames.
    const auto damaged = home.file ("Damaged.flac");
    ASSERT_TRUE (runTool ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", damaged.getFullPathName(), "synth", "30",
                            "pinknoise" })
                     .ok());
    ASSERT_TRUE (setFileLength (damaged, 9000));

    struct Case
    {
        juce::File file;
        int skin, language;
        const char* name;
    };
    const Case cases[] = {
        { notAudio, 1, 0, "not-audio-medium-en" },
        { notAudio, 2, 1, "not-audio-dark-es" },
        { damaged, 0, 0, "damaged-light-en" },
        { damaged, 1, 1, "damaged-medium-es" },
    };

    std::vector<Case> all (std::begin (cases), std::end (cases));

    // Paths that lead to no regular file: refused before anything opens them (the FIFO
    // would hold the measurement in open() for good).
    for (const auto& special : makeSpecialFiles (home.folder()))
        all.push_back ({ special.file, 1, 0, special.kind });

    for (const auto& c : all)
    {
        SCOPED_TRACE (c.name);
        writeSettings (c.skin, c.language);
        auto program = start ({ c.file.getFullPathName() });
        ASSERT_TRUE (window.waitForWindowOf (program->getPid(), 120000)) << program->getOutput();

        const auto skin = c.skin;
        const auto image = waitForImage ([skin] (const juce::Image& i) { return showsDropZoneMessage (i, skin); }, 120000);
        save (image, juce::String ("message-") + juce::String (c.name).replaceCharacters (" /", "--"));
        closeAndExpectCleanExit (*program);
    }
}

TEST_F (ProgramTest, ALaterLaunchWithAPathThatLeadsToNoRegularFileShowsTheMessage)
{
    writeSettings (1, 0);
    const auto recording = otherRecording (home);
    auto first = start ({});
    ASSERT_TRUE (window.waitForWindowOf (first->getPid(), 120000)) << first->getOutput();

    for (const auto& special : makeSpecialFiles (home.folder()))
    {
        SCOPED_TRACE (special.kind);

        // A recording first, so that the message that follows is this launch's.
        for (const auto& file : { recording, special.file })
        {
            auto later = start ({ file.getFullPathName() });
            int status = -1;
            ASSERT_TRUE (later->waitForExit (120000, status)) << later->getOutput();
            EXPECT_EQ (status, 0);
            const bool isRecording = file == recording;
            EXPECT_TRUE (waitForImage ([isRecording] (const juce::Image& i)
                                       { return isRecording ? showsPlanFigures (i, 1) : showsDropZoneMessage (i, 1); },
                                       120000)
                             .isValid());
        }
    }
    closeAndExpectCleanExit (*first);
}

// A recording whose name is not UTF-8 (Latin-1, as older systems and cameras write
// names) is one the program cannot open by any name it can give: on the command line of
// the first launch and of a later one, it gets the can't-read message under the drop
// zone, where the framework's reading of the arguments used to make nothing of it.
// UTF-8 names with accents, CJK and an emoji, blanks quoted, open as ever.
TEST_F (ProgramTest, ARecordingNamedInLatin1OnTheCommandLineGetsTheCantReadMessage)
{
    writeSettings (1, 0);
    const auto utf8 = home.file (juce::String::fromUTF8 ("Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xa7.wav"));
    ASSERT_TRUE (runTool ({ "sox", "-R", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", utf8.getFullPathName(), "synth",
                            "20", "pinknoise", "gain", "-18" })
                     .ok());

    // The same recording under Latin-1 names: "caf\xe9.wav", \xe9 being the framework's
    // tab before the "."; and "Voil\xe0 \xc0 minuit.wav", where the framework took \xe0
    // before the blank for the end of the text and wrote the argument past it.
    const auto latin1 = home.folder().getFullPathName().toStdString() + "/caf\xe9.wav";
    const auto latin1Later = home.folder().getFullPathName().toStdString() + "/Voil\xe0 \xc0 minuit.wav";
    for (const auto& name : { latin1, latin1Later })
        ASSERT_EQ (::link (utf8.getFullPathName().toRawUTF8(), name.c_str()), 0);

    const auto startRaw = [this] (const std::string& argument)
    {
        return std::make_unique<RunningProgram> (RunningProgram::ArgumentBytes { { argument } },
                                                 home.folder().getChildFile ("output-" + juce::String (++runs) + ".txt"));
    };
    const std::function<bool (const juce::Image&)> message = [] (const juce::Image& i) { return showsDropZoneMessage (i, 1); };
    const std::function<bool (const juce::Image&)> figures = [] (const juce::Image& i) { return showsPlanFigures (i, 1); };

    auto first = startRaw (latin1);
    ASSERT_TRUE (window.waitForWindowOf (first->getPid(), 120000)) << first->getOutput();
    const auto atLaunch = waitForImage (message);
    EXPECT_TRUE (atLaunch.isValid()) << "no message for the name at launch";
    if (atLaunch.isValid())
        save (atLaunch, "latin1-name-at-launch");

    // A later launch with the UTF-8 name (a recording, so that the message after it is
    // the next launch's), then one with the Latin-1 name.
    struct Later
    {
        std::string argument;
        std::function<bool (const juce::Image&)> done;
        const char* name;
    };
    for (const auto& later : { Later { utf8.getFullPathName().toStdString(), figures, "utf8-name-later-launch" },
                               Later { latin1Later, message, "latin1-name-later-launch" } })
    {
        SCOPED_TRACE (later.name);
        auto program = startRaw (later.argument);
        int status = -1;
        ASSERT_TRUE (program->waitForExit (120000, status)) << program->getOutput();
        EXPECT_EQ (status, 0);
        const auto image = waitForImage (later.done, 120000);
        ASSERT_TRUE (image.isValid()) << "not shown";
        save (image, later.name);
    }
    closeAndExpectCleanExit (*first);
}

TEST_F (ProgramTest, QuittingEndsTheProgramWhileItsJobIsStuckInASystemCall)
{
    // The kernel holds the measurement's open() of the file until its lease breaks, 45 s
    // after the open; the program ends long before that (the bound on the wait is
    // generous for a sanitizer build on a busy machine, and well below 45 s).
    writeSettings (1, 0);
    const auto held = otherRecording (home);

    for (const bool closeButton : { false, true })
    {
        SCOPED_TRACE (closeButton ? "close button" : "termination");
        BlockedFile blocked (held);
        ASSERT_TRUE (blocked.isHeld()) << "the file system gives no leases";

        auto program = start ({ held.getFullPathName() });
        ASSERT_TRUE (window.waitForWindowOf (program->getPid(), 120000)) << program->getOutput();
        ASSERT_TRUE (blocked.waitForBlockedOpen (30000));

        const auto asked = juce::Time::getMillisecondCounterHiRes();
        int status = -1;
        if (closeButton)
        {
            status = closeAndWaitForExit (window, *program, 30000);
        }
        else
        {
            program->sendSignal (SIGTERM);
            EXPECT_TRUE (program->waitForExit (30000, status));
        }
        EXPECT_EQ (status, 0) << program->getOutput();
        std::cout << (closeButton ? "close button" : "termination") << ": ended "
                  << (juce::Time::getMillisecondCounterHiRes() - asked) / 1000.0 << " s after the request\n";
    }
}

TEST_F (ProgramTest, QuittingEndsTheProgramWhileItsAudioThreadIsHeldInAWrite)
{
    // The output stops taking samples while the set plays, and the audio thread is held in
    // write() for as long as the test lives. Quitting still ends the program, within a
    // bound generous for a sanitizer build on a busy machine, and cleanly: in a sanitizer
    // build, memory freed under that thread is reported and the report aborts the program.
    writeSettings (1, 0);
    StalledAudioOutput output (home.folder());
    ASSERT_TRUE (output.isReady());

    auto program = start ({ setRecording().file.getFullPathName() });
    ASSERT_TRUE (window.waitForWindowOf (program->getPid(), 120000)) << program->getOutput();
    ASSERT_TRUE (waitForImage ([] (const juce::Image& i) { return showsPlanFigures (i, 1); }).isValid())
        << program->getOutput();

    // Space plays (the keyboard goes to the window a click on its title lands in): the
    // play button shows the pause bars.
    const juce::Point<int> header { 200, 40 };
    const juce::Rectangle<int> playButtonArea { 30, 554, 44, 44 };
    click (header);
    const auto ready = window.capture();
    pressKey ("space");
    EXPECT_TRUE (waitForImage ([&] (const juce::Image& i)
                               { return evenset::testing::pixelsChanged (i, ready, playButtonArea, 24) > 20; })
                     .isValid());
    ASSERT_TRUE (output.waitUntilFull (60000)) << program->getOutput();

    const auto asked = juce::Time::getMillisecondCounterHiRes();
    program->sendSignal (SIGTERM);
    int status = -1;
    EXPECT_TRUE (program->waitForExit (closeTimeoutMs, status)) << program->getOutput();
    EXPECT_EQ (status, 0) << program->getOutput();
    EXPECT_FALSE (program->getOutput().contains ("Sanitizer")) << program->getOutput();
    std::cout << "ended " << (juce::Time::getMillisecondCounterHiRes() - asked) / 1000.0 << " s after the request\n";
}

TEST_F (ProgramTest, QuittingWhilePlayingFromAShareThatStoppedAnsweringEndsAndALaterLaunchOpens)
{
    // The set lies on a share (a file system passed through to a folder of the test's)
    // that stops answering once it is measured: its reads (the read-ahead, which the
    // playing then needs, is held in read() for as long as the test lives), and in the
    // last cases also every look at the file (PLAY's look at it is held in stat(), and
    // the cut view's opening of it in open()).
    // Quitting still ends the program, cleanly, within a bound generous for a sanitizer
    // build on a busy machine; a sanitizer report of memory freed under a thread held
    // there aborts the program.
    writeSettings (1, 0);
    // A short recording: the share passes every read through a process of its own.
    const auto set = home.folder().getChildFile ("short set.wav");
    ASSERT_TRUE (writePinkNoise (set, 120, "-20").ok());
    const auto disk = home.folder().getChildFile ("share-disk");
    ASSERT_TRUE (disk.createDirectory().wasOk());
    ASSERT_TRUE (set.copyFileTo (disk.getChildFile (set.getFileName())));

    HoldingFolder share (disk, home.folder().getChildFile ("share"));
    if (! share.isMounted())
        GTEST_SKIP() << "a FUSE folder can't be mounted here (it needs /dev/fuse, root and python3-fusepy): "
                     << share.whyNotMounted();
    const auto onShare = home.folder().getChildFile ("share").getChildFile (set.getFileName());

    struct Case
    {
        const char* what;
        bool closeButton, lookupsHeld, cut;
    };
    for (const auto& c : { Case { "reads held, termination", false, false, false },
                           Case { "reads held, close button", true, false, false },
                           Case { "reads and lookups held, termination", false, true, false },
                           Case { "reads and lookups held, CUT, termination", false, true, true } })
    {
        SCOPED_TRACE (c.what);
        auto program = start ({ onShare.getFullPathName() });
        ASSERT_TRUE (window.waitForWindowOf (program->getPid(), 120000)) << program->getOutput();
        ASSERT_TRUE (waitForImage ([] (const juce::Image& i) { return showsPlanFigures (i, 1); }).isValid())
            << program->getOutput();

        // Held before it plays: what the read-ahead holds is soon played, and its next
        // read of the set is held.
        ASSERT_TRUE (share.holdReads());
        ASSERT_TRUE (! c.lookupsHeld || share.holdLookups());
        click ({ 200, 40 });
        if (c.cut)
            click (cutButton);
        else
            pressKey ("space");
        const auto held = c.lookupsHeld ? share.waitForHeldLookup (120000) : share.waitForHeldRead (120000);
        ASSERT_EQ (held, "/" + set.getFileName()) << program->getOutput();

        const auto asked = juce::Time::getMillisecondCounterHiRes();
        int status = -1;
        if (c.closeButton)
        {
            status = closeAndWaitForExit (window, *program, closeTimeoutMs);
        }
        else
        {
            program->sendSignal (SIGTERM);
            EXPECT_TRUE (program->waitForExit (closeTimeoutMs, status));
        }
        const auto took = (juce::Time::getMillisecondCounterHiRes() - asked) / 1000.0;
        EXPECT_EQ (status, 0) << program->getOutput();
        EXPECT_FALSE (program->getOutput().contains ("Sanitizer")) << program->getOutput();
        std::cout << c.what << ": ended " << took << " s after the request\n";

        // With the share still held, a later launch is the running instance and opens
        // its recording.
        auto later = start ({ set.getFullPathName() });
        ASSERT_TRUE (window.waitForWindowOf (later->getPid(), 120000)) << later->getOutput();
        ASSERT_TRUE (waitForImage ([] (const juce::Image& i) { return showsPlanFigures (i, 1); }).isValid())
            << later->getOutput();
        closeAndExpectCleanExit (*later);

        share.release();
    }
}

TEST_F (ProgramTest, InterruptAndTerminationQuitAsTheCloseButtonDoes)
{
    writeSettings (1, 0);
    const auto set = setRecording().file;

    for (const int signal : { SIGTERM, SIGINT })
    {
        settingsFile().deleteFile();
        auto program = start ({ set.getFullPathName() });
        ASSERT_TRUE (window.waitForWindowOf (program->getPid(), 120000)) << program->getOutput();
        ASSERT_TRUE (waitForImage ([] (const juce::Image& i) { return showsPlanFigures (i, 1); }).isValid());

        program->sendSignal (signal);
        int status = -1;
        ASSERT_TRUE (program->waitForExit (closeTimeoutMs, status)) << program->getOutput();
        EXPECT_EQ (status, 0) << signal << program->getOutput();

        // The pending settings were written on the way out.
        EXPECT_TRUE (settingsFile().loadFileAsString().contains (set.getParentDirectory().getFullPathName())) << signal;
    }

    // While measuring: the job is cancelled and the program still ends with 0, on a
    // signal as on the close button.
    for (const bool close : { false, true })
    {
        auto program = start ({ set.getFullPathName() });
        ASSERT_TRUE (window.waitForWindowOf (program->getPid(), 120000));
        if (close)
        {
            closeAndExpectCleanExit (*program);
        }
        else
        {
            program->sendSignal (SIGTERM);
            int status = -1;
            ASSERT_TRUE (program->waitForExit (closeTimeoutMs, status)) << program->getOutput();
            EXPECT_EQ (status, 0) << program->getOutput();
        }
    }
}

TEST_F (ProgramTest, LaunchesAtTheSameMomentLeaveOneRunningInstance)
{
    std::vector<std::unique_ptr<RunningProgram>> programs;
    for (int i = 0; i < 4; ++i)
        programs.push_back (start ({}));

    int running = 0;
    const auto end = juce::Time::getMillisecondCounter() + 120000;
    while (juce::Time::getMillisecondCounter() < end)
    {
        int exited = 0;
        for (auto& p : programs)
            exited += p->hasExited() ? 1 : 0;
        if (exited == (int) programs.size() - 1)
            break;
        juce::Thread::sleep (20);
    }

    RunningProgram* survivor = nullptr;
    for (auto& p : programs)
    {
        if (p->hasExited())
        {
            int status = -1;
            p->waitForExit (0, status);
            EXPECT_EQ (status, 0) << p->getOutput();
        }
        else
        {
            ++running;
            survivor = p.get();
        }
    }
    ASSERT_EQ (running, 1);
    ASSERT_TRUE (window.waitForWindowOf (survivor->getPid(), 120000)) << survivor->getOutput();
    closeAndExpectCleanExit (*survivor);
}

TEST_F (ProgramTest, AKilledInstanceDoesNotStopTheNextLaunch)
{
    auto first = start ({});
    ASSERT_TRUE (window.waitForWindowOf (first->getPid(), 120000)) << first->getOutput();
    first->sendSignal (SIGKILL);
    int status = -1;
    ASSERT_TRUE (first->waitForExit (60000, status));
    ASSERT_TRUE (home.runtime.getChildFile ("Evenset.socket").exists());

    auto next = start ({});
    ASSERT_TRUE (window.waitForWindowOf (next->getPid(), 120000)) << next->getOutput();
    closeAndExpectCleanExit (*next);
}

TEST_F (ProgramTest, SkinAndLanguageSwitchedInTheSettingsMenuAreThereAfterARestart)
{
    const auto set = setRecording().file;
    ASSERT_TRUE (set.existsAsFile());
    writeSettings (1, 0);

    auto program = start ({ set.getFullPathName() });
    ASSERT_TRUE (window.waitForWindowOf (program->getPid(), 120000)) << program->getOutput();
    ASSERT_TRUE (waitForImage ([] (const juce::Image& i) { return showsPlanFigures (i, 1); }).isValid())
        << program->getOutput();

    // Skin, third row of the menu: Dark, the third skin. Language, the fourth: Español.
    ASSERT_TRUE (chooseInSettingsSubmenu (2, 2, 3, "skin", "dark", "settings-menu-skin-medium-en"))
        << program->getOutput();
    moveMouse ({ 600, 10 });
    save (waitForImage ([] (const juce::Image& i) { return showsPlanFigures (i, 2); }), "settings-dark-en");

    ASSERT_TRUE (chooseInSettingsSubmenu (3, 1, 2, "language", "es", "settings-menu-language-dark-en"))
        << program->getOutput();
    EXPECT_EQ (home.storedSetting ("skin"), "dark");

    // The menu in Spanish.
    ASSERT_TRUE (chooseInSettingsSubmenu (2, 2, 3, "skin", "dark", "settings-menu-skin-dark-es"));

    // The window as it was left, away from any highlight: the pointer has rested on none
    // of the captions compared below, whose hover would otherwise linger on a loaded
    // machine until the program reads the pointer's move.
    moveMouse ({ 600, 10 });
    const auto before = waitForImage ([] (const juce::Image& i) { return showsPlanFigures (i, 2); });
    save (before, "settings-dark-es");
    closeAndExpectCleanExit (*program);
    EXPECT_EQ (home.storedSetting ("skin"), "dark");
    EXPECT_EQ (home.storedSetting ("language"), "es");

    // Started again: the same skin and the same captions, pixel for pixel.
    auto again = start ({ set.getFullPathName() });
    ASSERT_TRUE (window.waitForWindowOf (again->getPid(), 120000)) << again->getOutput();
    moveMouse ({ 600, 10 });
    const auto after = waitForImage ([] (const juce::Image& i) { return showsPlanFigures (i, 2); });
    save (after, "settings-dark-es-restarted");
    ASSERT_TRUE (after.isValid() && before.isValid());

    const juce::Rectangle<int> captions[] = {
        { 960, 20, 204, 32 },  // OPEN SET and SETTINGS
        { 274, 560, 232, 32 }, // ORIGINAL and LEVELED
        { 1000, 557, 150, 38 }, // EXPORT
        { 351, 626, 104, 110 }, // the ride styles and their caption
        { 16, 74, 430, 26 },   // RIDE, BEFORE / AFTER, CUT LEFT / RIGHT
    };
    for (const auto& area : captions)
        EXPECT_LT (evenset::testing::pixelsChanged (before, after, area, 24), area.getWidth() * area.getHeight() / 50)
            << area.toString();

    // Tooltips of a button and of a knob. A tooltip shows once the pointer has rested on
    // its control: the window changes outside the control (whose own hover may change it
    // at once). Between two, the pointer goes back where it rests on nothing and the
    // window returns to how it was left.
    struct Tip
    {
        juce::Point<int> where;
        juce::Rectangle<int> control;
        const char* name;
    };
    const auto whole = after.getBounds();
    for (const auto& tip : { Tip { { 1075, 576 }, { 1000, 557, 150, 38 }, "export" },
                             Tip { { 77, 670 }, { 27, 620, 100, 100 }, "target" },
                             Tip { { 403, 691 }, { 351, 626, 104, 110 }, "normal" } })
    {
        moveMouse (tip.where);
        const auto shown = waitForImage ([&] (const juce::Image& i)
                                         { return evenset::testing::pixelsChanged (i, after, whole, 24)
                                                      - evenset::testing::pixelsChanged (i, after, tip.control, 24)
                                                  > 200; });
        EXPECT_TRUE (shown.isValid()) << tip.name << ": no tooltip showed";
        if (shown.isValid())
            save (shown, juce::String ("settings-dark-es-tooltip-") + tip.name);

        moveMouse ({ 600, 10 });
        ASSERT_TRUE (waitForImage ([&] (const juce::Image& i) { return evenset::testing::pixelsChanged (i, after, whole, 24) <= 20; })
                         .isValid());
    }
    closeAndExpectCleanExit (*again);
}
