// The open and save dialogs of the real program, on a display with a window manager
// (openbox) as on a desktop, used with the mouse and the keyboard (xdotool): the dialog
// is zenity, a program of its own. Ctrl+O opens the open dialog right after launch,
// before anything was clicked. The open dialog lists a recording whose extension is in
// capitals; a recording chosen there by a name that is not UTF-8 gets the can't-read
// message, and such a name chosen in the save dialog is refused, while a UTF-8 name is
// written as it was typed. While the save dialog is open the window takes no keys and no
// clicks (a knob turned behind it would change what is exported), and takes them again
// once it closes; quitting with a dialog open ends the dialog's process too, also while
// a job is stuck in a system call. Screenshots go to build/tests/rendered/ to be looked
// at.

#include "engine/FileKinds.h"
#include "program/FormatMenu.h"
#include "program/ProgramHome.h"
#include "program/ProgramInput.h"
#include "program/RunningProgram.h"
#include "program/WindowManager.h"
#include "support/AudioFixtures.h"
#include "support/ComponentRendering.h"
#include "support/ScopedEnvironment.h"
#include "support/SetRecording.h"
#include "support/SpecialFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace evenset::fixtures;
using namespace evenset::program;
using evenset::testing::pixelsChanged;

// Where things are in the window at its first size, 1180 x 780.
const juce::Point<int> openSetButton { 1010, 36 };
const juce::Point<int> exportButton { 1075, 576 };
const juce::Point<int> amountKnob { 184, 686 };
const juce::Point<int> smoothButton { 403, 660 };
// The RESULT panel, where a click does nothing.
const juce::Point<int> resultPanel { 1000, 700 };
const juce::Rectangle<int> knobCard { 16, 614, 776, 150 };
const juce::Rectangle<int> transportCard { 16, 548, 520, 56 };

// What /proc says of a process: its state letter and its parent, or 0 and -1 when it is gone.
struct ProcessStatus
{
    char state = 0;
    pid_t parent = -1;
    juce::String name;
};

ProcessStatus statusOf (pid_t pid)
{
    std::ifstream in ("/proc/" + std::to_string (pid) + "/stat");
    std::stringstream text;
    text << in.rdbuf();
    const juce::String stat (text.str());
    ProcessStatus status;
    if (stat.isEmpty())
        return status;

    // pid (name) state parent ...
    status.name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
    const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");
    status.state = fields[0][0];
    status.parent = fields[1].getIntValue();
    return status;
}

// A process that runs: not gone, and not a zombie that has ended and waits to be reaped.
bool isRunning (pid_t pid)
{
    const auto state = statusOf (pid).state;
    return state != 0 && state != 'Z';
}

// The file dialog the program runs as its child (zenity or kdialog), or -1.
pid_t dialogProcessOf (pid_t program)
{
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto pid = entry.getFileName().getIntValue();
        if (pid <= 0)
            continue;
        const auto status = statusOf (pid);
        if (status.parent == program && status.state != 'Z' && (status.name == "zenity" || status.name == "kdialog"))
            return pid;
    }
    return -1;
}

// The names in a folder as bytes, UTF-8 or not, sorted.
std::vector<std::string> namesIn (const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator (folder, error))
        names.push_back (entry.path().filename().native());
    std::sort (names.begin(), names.end());
    return names;
}

// Whether the process watches the folder for changes (inotify), as GTK's file dialog
// watches the folder it shows.
bool watchesFolder (pid_t pid, const std::string& folder)
{
    struct stat info {};
    if (::stat (folder.c_str(), &info) != 0)
        return false;
    const auto inode = "ino:" + juce::String::toHexString ((juce::int64) info.st_ino).toStdString() + " ";

    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator ("/proc/" + std::to_string (pid) + "/fdinfo", error))
    {
        std::ifstream in (fd.path());
        for (std::string line; std::getline (in, line);)
            if (line.rfind ("inotify ", 0) == 0 && line.find (inode) != std::string::npos)
                return true;
    }
    return false;
}

// Whether the process holds the file open (the player keeps the loaded recording open).
bool holdsOpen (pid_t pid, const juce::File& file)
{
    for (const auto& fd : juce::File ("/proc/" + juce::String (pid) + "/fd").findChildFiles (juce::File::findFiles, false))
    {
        char target[4096] {};
        const auto length = ::readlink (fd.getFullPathName().toRawUTF8(), target, sizeof (target) - 1);
        if (length > 0 && juce::String::fromUTF8 (target, (int) length) == file.getFullPathName())
            return true;
    }
    return false;
}

class FileDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (window.isDisplayOpen()) << "needs Xvfb";
        ASSERT_TRUE (windowManager.isRunning()) << "openbox did not take the screen";
        ASSERT_TRUE (runTool ({ "which", "zenity" }).ok()) << "the Debian package zenity is needed";
    }

    // Settings with the medium skin, English, the folder the open dialog starts in, and
    // the export format (0: as the original).
    void writeSettings (const juce::File& lastFolder, int outputFormat = 0) const
    {
        home.settingsFile().getParentDirectory().createDirectory();
        home.settingsFile().replaceWithText ("<PROPERTIES><VALUE name=\"skin\" val=\"medium\"/>"
                                             "<VALUE name=\"language\" val=\"en\"/><VALUE name=\"lastFolder\" val=\""
                                             + lastFolder.getFullPathName() + "\"/><VALUE name=\"outputFormat\" val=\""
                                             + juce::String (outputFormat) + "\"/></PROPERTIES>");
    }

    void start (const juce::StringArray& arguments)
    {
        program = std::make_unique<RunningProgram> (arguments, home.folder().getChildFile ("output-" + juce::String (++runs) + ".txt"));
        ASSERT_TRUE (window.waitForWindowOf (program->getPid(), 120000)) << program->getOutput();
    }

    void click (juce::Point<int> inWindow) { clickOnScreen (window.getBounds().getPosition() + inWindow); }

    // The dialog's window once it shows, and its process.
    TopWindow waitForDialog (const juce::String& title)
    {
        const auto dialog = waitForTopWindow (title, 60000);
        EXPECT_TRUE (dialog.id.isNotEmpty()) << program->getOutput();
        dialogPid = dialogProcessOf (program->getPid());
        EXPECT_GT (dialogPid, 0);
        return dialog;
    }

    // The top-level window that has the keyboard (the window manager frames each one).
    static juce::String focusedWindow() { return runTool ({ "xdotool", "getwindowfocus" }).output.trim(); }

    void save (const juce::Image& image, const juce::String& name)
    {
        ASSERT_TRUE (image.isValid()) << name;
        evenset::testing::writePng (image, evenset::testing::renderedImagesFolder().getChildFile ("program-dialogs-" + name + ".png"));
    }

    // The dialog given the keyboard, as a person clicks on it.
    static void activate (const TopWindow& dialog)
    {
        xdotool ({ "windowactivate", "--sync", dialog.id });
        ASSERT_TRUE (waitUntil ([&] { return focusedWindow() == dialog.id; }, 30000)) << "the dialog never had the keyboard";
    }

    // The program's window once a plan for the recording named at launch shows.
    void startWithRecording (const juce::File& file, int outputFormat = 0)
    {
        writeSettings (file.getParentDirectory(), outputFormat);
        start ({ file.getFullPathName() });
        ASSERT_TRUE (waitForWindowImage (window, [] (const juce::Image& i) { return showsPlanFigures (i, 1); }).isValid())
            << program->getOutput();
    }

    juce::File recording (const juce::File& file) const
    {
        const auto run = runTool ({ "sox", "-R", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", file.getFullPathName(),
                                    "synth", "20", "pinknoise", "gain", "-18" });
        EXPECT_TRUE (run.ok()) << run.output;
        return file;
    }

    ProgramWindow window;
    ProgramHome home;
    WindowManager windowManager;
    std::unique_ptr<RunningProgram> program;
    pid_t dialogPid = -1;
    int runs = 0;
};
} // namespace

TEST_F (FileDialogsTest, TheOpenDialogListsARecordingWhoseExtensionIsInCapitals)
{
    const auto folder = home.folder().getChildFile ("sets");
    ASSERT_TRUE (folder.createDirectory());
    recording (folder.getChildFile ("Night Set.wav"));
    const auto upper = recording (folder.getChildFile ("UPPER.WAV"));
    folder.getChildFile ("notes.txt").replaceWithText ("the set list");
    writeSettings (folder);

    start ({});
    click (openSetButton);
    const auto dialog = waitForDialog ("Open a recorded DJ set");
    ASSERT_TRUE (dialog.id.isNotEmpty());

    // The dialog starts in the folder, its list holding the keyboard once the dialog has
    // it. End takes the last of the listed files: UPPER.WAV when both recordings are
    // listed (N before U), Night Set.wav when the pattern hides the other; Return opens it.
    xdotool ({ "windowactivate", "--sync", dialog.id });
    ASSERT_TRUE (waitUntil ([&] { return focusedWindow() == dialog.id; }, 30000)) << "the dialog never had the keyboard";
    pressKey ("End");
    save (screenshot (home.file ("screen.png")), "open-dialog");
    pressKey ("Return");

    // The program measures what was chosen and holds it open to play it.
    EXPECT_TRUE (waitUntil ([&] { return holdsOpen (program->getPid(), upper); }, 60000)) << program->getOutput();
    EXPECT_EQ (closeAndWaitForExit (window, *program), 0) << program->getOutput();
}

TEST_F (FileDialogsTest, CtrlORightAfterLaunchOpensTheOpenDialog)
{
    writeSettings (home.folder());
    start ({});

    // The window manager gives the new window the keyboard; nothing in it was clicked.
    const auto main = waitForTopWindow ("Evenset");
    ASSERT_TRUE (main.id.isNotEmpty()) << program->getOutput();
    ASSERT_TRUE (waitUntil ([&] { return focusedWindow() == main.id; }, 30000)) << "the window never had the keyboard";

    pressKey ("ctrl+o");
    const auto dialog = waitForDialog ("Open a recorded DJ set");
    ASSERT_TRUE (dialog.id.isNotEmpty()) << "Ctrl+O opened no dialog";
    save (screenshot (home.file ("screen.png")), "ctrl-o-after-launch");

    activate (dialog);
    pressKey ("Escape");
    ASSERT_TRUE (waitUntil ([&] { return ! isRunning (dialogPid); }, 30000));
    EXPECT_EQ (closeAndWaitForExit (window, *program), 0) << program->getOutput();
}

// zenity answers "(null)" for a file whose path is not UTF-8, which its list shows with
// "(invalid encoding)" (and its pattern then hides such a file: a folder so named is
// what a person can choose from); with GLib told that names on disk are Latin-1, it
// lists "caf\xe9.wav" as café.wav and answers that name in UTF-8, which is another
// file. The program can't open either file: it says so, as for a file it can't read.
TEST_F (FileDialogsTest, ARecordingTheOpenDialogCannotNameGetsTheCantReadMessage)
{
    struct Case
    {
        const char* name;
        const char* folderName; // holds the recording
        const char* fileName;
        const char* filenameEncoding; // G_FILENAME_ENCODING, or none
        int steps;                    // entries opened from the start folder: folders, then the recording
    };
    const Case cases[] = {
        { "latin1-folder", "m\xfasica", "set.wav", nullptr, 2 },
        { "latin1-file-names", nullptr, "caf\xe9.wav", "ISO-8859-1", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A start folder that holds only the way to the recording.
        const auto startFolder = home.folder().getChildFile (c.name);
        ASSERT_TRUE (startFolder.createDirectory());
        auto folder = startFolder.getFullPathName().toStdString();
        if (c.folderName != nullptr)
        {
            folder += std::string ("/") + c.folderName;
            ASSERT_EQ (::mkdir (folder.c_str(), 0755), 0);
        }
        const auto made = recording (startFolder.getChildFile ("made.wav"));
        ASSERT_EQ (::rename (made.getFullPathName().toRawUTF8(), (folder + "/" + c.fileName).c_str()), 0);
        writeSettings (startFolder);

        std::optional<ScopedEnvironment> encoding;
        if (c.filenameEncoding != nullptr)
            encoding.emplace ("G_FILENAME_ENCODING", c.filenameEncoding);
        start ({});
        encoding.reset();

        click (openSetButton);
        const auto dialog = waitForDialog ("Open a recorded DJ set");
        ASSERT_TRUE (dialog.id.isNotEmpty());
        activate (dialog);

        // Home takes the first entry of the list, Return opens it: a folder, then the
        // recording. A list still being filled takes a step again.
        for (int step = 0; step < c.steps + 4 && isRunning (dialogPid); ++step)
        {
            if (step == c.steps - 1)
                save (screenshot (home.file ("screen.png")), juce::String ("open-") + c.name);
            pressKey ("Home");
            pressKey ("Return");
            waitUntil ([&] { return ! isRunning (dialogPid); }, step < c.steps - 1 ? 2000 : 10000);
        }
        ASSERT_FALSE (isRunning (dialogPid)) << "the dialog is still open";

        const auto image = waitForWindowImage (window, [] (const juce::Image& i) { return showsDropZoneMessage (i, 1); });
        EXPECT_TRUE (image.isValid()) << "no message for the chosen recording\n" << program->getOutput();
        if (image.isValid())
            save (image, juce::String ("open-message-") + c.name);
        EXPECT_EQ (closeAndWaitForExit (window, *program), 0) << program->getOutput();
    }
}

// In the save dialog a name that is not UTF-8 comes back as zenity's "(null)", which the
// framework takes as a file "(null)" in the recording's folder; with GLib told that names
// on disk are Latin-1, a name typed with letters beyond ASCII comes back in UTF-8, the
// name of another file. Either is refused with a message, and nothing is written; a
// folder with a UTF-8 name beyond ASCII is written into as chosen. The recording is a
// FLAC exported as WAV: the dialog lists only WAV files and folders, so the original is
// never chosen there.
TEST_F (FileDialogsTest, ASaveNameTheDialogCannotGiveIsRefusedAndAUtf8NameIsWrittenAsChosen)
{
    struct Case
    {
        const char* name;
        const char* filenameEncoding; // G_FILENAME_ENCODING, or none
        const char* bookmarked;       // a folder (its bytes) gone to by its bookmark and saved into
        const char* typed;            // or a name typed into the name box
        bool written;                 // "Night (Leveled).wav" written into the bookmarked folder
    };
    const Case cases[] = {
        { "latin1-folder", nullptr, "m\xfasica", nullptr, false },
        { "latin1-file-names", "ISO-8859-1", nullptr, "bad\xc3\xbf\xc3\xbename.wav", false },
        { "utf8-folder", nullptr, "m\xc3\xbasica", nullptr, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto folder = home.folder().getChildFile (c.name);
        ASSERT_TRUE (folder.createDirectory());
        std::string inside;
        if (c.bookmarked != nullptr)
        {
            inside = folder.getFullPathName().toStdString() + "/" + c.bookmarked;
            ASSERT_EQ (::mkdir (inside.c_str(), 0755), 0);

            // The dialog's first bookmark, which Alt+1 goes to: the folder, by its bytes.
            juce::String uri = juce::URL (folder).toString (false) + "/";
            for (const auto* b = reinterpret_cast<const unsigned char*> (c.bookmarked); *b != 0; ++b)
                uri += *b < 0x80 ? juce::String::charToString (*b) : "%" + juce::String::toHexString (*b).toUpperCase();
            const auto bookmarks = home.config.getChildFile ("gtk-3.0/bookmarks");
            ASSERT_TRUE (bookmarks.getParentDirectory().createDirectory());
            ASSERT_TRUE (bookmarks.replaceWithText (uri + "\n", false, false, "\n"));
        }

        std::optional<ScopedEnvironment> encoding;
        if (c.filenameEncoding != nullptr)
            encoding.emplace ("G_FILENAME_ENCODING", c.filenameEncoding);
        startWithRecording (recording (folder.getChildFile ("Night.flac")), evenset::wavFormat);
        encoding.reset();
        const auto before = namesIn (folder.getFullPathName().toStdString());

        pressKey ("ctrl+e");
        const auto dialog = waitForDialog ("Save the leveled set");
        ASSERT_TRUE (dialog.id.isNotEmpty());
        activate (dialog);

        if (c.bookmarked != nullptr)
        {
            // Into the folder by its bookmark; once the dialog shows it, Return in the name
            // box saves there under the proposed name.
            pressKey ("alt+1");
            ASSERT_TRUE (waitUntil ([&] { return watchesFolder (dialogPid, inside); }, 30000))
                << "the dialog never went to the folder";
            save (screenshot (home.file ("screen.png")), juce::String ("save-") + c.name);
            pressKey ("Return");
            waitUntil ([&] { return ! isRunning (dialogPid); }, 30000);
        }
        else
        {
            // The name box has the keyboard; what is typed there is saved at Return. GTK
            // can take a Return for its name completion on a loaded machine: a person
            // types the name again and presses Return again.
            for (int attempt = 0; attempt < 3 && isRunning (dialogPid); ++attempt)
            {
                pressKey ("ctrl+a");
                typeText (juce::String::fromUTF8 (c.typed));
                if (attempt == 0)
                    save (screenshot (home.file ("screen.png")), juce::String ("save-") + c.name);
                pressKey ("Return");
                waitUntil ([&] { return ! isRunning (dialogPid); }, 30000);
            }
        }
        ASSERT_FALSE (isRunning (dialogPid)) << "the dialog is still open";

        if (c.written)
        {
            const auto written = inside + "/Night (Leveled).wav";
            EXPECT_TRUE (waitUntil ([&] { return namesIn (inside).size() == 1 && std::filesystem::exists (written); }, 300000))
                << program->getOutput();
            EXPECT_EQ (topWindows ("Evenset").size(), 1u);
        }
        else
        {
            // The refusal, in an alert of the program's over its window.
            const bool refused = waitUntil ([] { return topWindows ("Evenset").size() == 2; }, 60000);
            save (screenshot (home.file ("screen.png")), juce::String ("save-refused-") + c.name);
            EXPECT_TRUE (refused) << "no alert\n" << program->getOutput();
        }

        EXPECT_EQ (closeAndWaitForExit (window, *program), 0) << program->getOutput();
        EXPECT_EQ (namesIn (folder.getFullPathName().toStdString()), before);
        if (! inside.empty())
        {
            EXPECT_EQ (namesIn (inside), c.written ? std::vector<std::string> { "Night (Leveled).wav" }
                                                   : std::vector<std::string>());
        }
    }
}

TEST_F (FileDialogsTest, BehindTheSaveDialogTheWindowTakesNoKeysOrClicks)
{
    writeSettings (setRecording().file.getParentDirectory());
    start ({ setRecording().file.getFullPathName() });
    ASSERT_TRUE (waitForWindowImage (window, [] (const juce::Image& i) { return showsPlanFigures (i, 1); }).isValid())
        << program->getOutput();

    // The cards as they are before the dialog opens, the pointer where a click does nothing.
    moveMouseTo (window.getBounds().getPosition() + resultPanel);
    const auto before = window.capture();

    click (exportButton);
    const auto dialog = waitForDialog ("Save the leveled set");
    ASSERT_TRUE (dialog.id.isNotEmpty());

    // The dialog has the keyboard first, as a new window does once the window manager
    // has shown it: the click below comes after that, never before it.
    xdotool ({ "windowactivate", "--sync", dialog.id });
    ASSERT_TRUE (waitUntil ([&] { return focusedWindow() == dialog.id; }, 30000)) << "the dialog never had the keyboard";

    // Moved aside, as a user moves a dialog to get at the window behind it, until it no
    // longer covers the point clicked; a click in the window gives it the keyboard (the
    // window manager raises it over the dialog). On a loaded machine the dialog has been
    // seen to stay over that point after the move; then it is moved again, as a user would.
    const auto clicked = window.getBounds().getPosition() + resultPanel;
    const auto aside = [&]
    {
        const auto shown = contentBounds (dialog.id);
        return ! shown.isEmpty() && ! shown.contains (clicked);
    };
    bool moved = false;
    for (int attempt = 0; attempt < 6 && ! moved; ++attempt)
    {
        xdotool ({ "windowmove", "--sync", dialog.id, "0", "0" });
        moved = waitUntil (aside, 10000);
    }
    ASSERT_TRUE (moved) << "the dialog stayed over the window";
    clickOnScreen (clicked);
    const bool windowHasKeyboard = waitUntil ([&] { return focusedWindow() != dialog.id; }, 30000);
    if (! windowHasKeyboard)
        save (screenshot (home.file ("screen.png")), "click-beside-save-dialog");
    ASSERT_TRUE (windowHasKeyboard) << "the click in the window left the keyboard with the dialog";

    // A ride style clicked, AMOUNT turned, A (the original), Right (ten seconds on), the
    // space bar (play) and Ctrl+O (the open dialog, which would replace this one).
    click (smoothButton);
    const auto knob = window.getBounds().getPosition() + amountKnob;
    dragOnScreen (knob, knob.translated (0, 80));
    moveMouseTo (window.getBounds().getPosition() + resultPanel);
    for (const auto* key : { "a", "Right", "space", "ctrl+o" })
        pressKey (key);
    save (screenshot (home.file ("screen.png")), "behind-save-dialog");
    EXPECT_EQ (dialogProcessOf (program->getPid()), dialogPid) << "another dialog took its place";

    // The dialog cancelled, the window takes input again: the format is chosen in the
    // format menu. The program handles its input in order, so everything above has been
    // handled by then.
    xdotool ({ "windowactivate", "--sync", dialog.id });
    pressKey ("Escape");
    ASSERT_TRUE (waitUntil ([&] { return ! isRunning (dialogPid); }, 30000));
    const bool chosen = chooseFormat (window, home, 3);
    if (! chosen)
        save (screenshot (home.file ("screen.png")), "format-menu-after-save-dialog");
    ASSERT_TRUE (chosen) << "keyboard with " << focusedWindow() << "\n" << program->getOutput();
    EXPECT_FALSE (hasTopWindow ("Open a recorded DJ set"));

    // The window repaints what the dialog and the menu covered: the cards are compared
    // once they are as before, or when the time is up.
    moveMouseTo (window.getBounds().getPosition() + resultPanel);
    const auto unchanged = [&] (const juce::Image& image)
    { return pixelsChanged (image, before, knobCard, 24) == 0 && pixelsChanged (image, before, transportCard, 24) == 0; };
    auto after = waitForWindowImage (window, unchanged, 30000);
    if (! after.isValid())
        after = window.capture();
    save (after, "after-save-dialog");
    EXPECT_EQ (pixelsChanged (after, before, knobCard, 24), 0);
    EXPECT_EQ (pixelsChanged (after, before, transportCard, 24), 0);

    // What is exported is what was set before the dialog opened.
    EXPECT_EQ (closeAndWaitForExit (window, *program), 0) << program->getOutput();
    EXPECT_EQ (home.storedSetting ("amount").getDoubleValue(), 1.0);
    EXPECT_EQ (home.storedSetting ("ride"), "1");
    EXPECT_EQ (home.storedSetting ("outputFormat"), "3");
}

TEST_F (FileDialogsTest, QuittingWithADialogOpenEndsTheDialogToo)
{
    struct Case
    {
        const char* name;
        bool closeButton;
        bool jobStuck;
    };
    const Case cases[] = {
        { "termination", false, false },
        { "close button", true, false },
        { "termination while a job is stuck in open()", false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeSettings (home.folder());

        // The kernel holds the measurement's open() of the file for 45 s.
        const auto held = recording (home.file ("held.wav"));
        std::unique_ptr<BlockedFile> blocked;
        if (c.jobStuck)
        {
            blocked = std::make_unique<BlockedFile> (held);
            ASSERT_TRUE (blocked->isHeld()) << "the file system gives no leases";
        }

        start (c.jobStuck ? juce::StringArray { held.getFullPathName() } : juce::StringArray {});
        if (blocked != nullptr)
        {
            ASSERT_TRUE (blocked->waitForBlockedOpen (30000));
        }

        click (openSetButton);
        ASSERT_TRUE (waitForDialog ("Open a recorded DJ set").id.isNotEmpty());

        // Well below the 45 s for which the stuck job would otherwise hold the program.
        int status = -1;
        if (c.closeButton)
        {
            status = closeAndWaitForExit (window, *program, 30000);
        }
        else
        {
            program->sendSignal (SIGTERM);
            EXPECT_TRUE (program->waitForExit (30000, status));
        }
        EXPECT_EQ (status, 0) << program->getOutput();
        // The dialog was killed as the program went; on a busy machine it may not have
        // run to its end yet. Left alive, it would stay open for good.
        EXPECT_TRUE (waitUntil ([&] { return ! isRunning (dialogPid); }, 30000)) << "the dialog outlived the program";
        EXPECT_TRUE (waitUntil ([] { return ! hasTopWindow ("Open a recorded DJ set"); }, 60000));
    }
}
