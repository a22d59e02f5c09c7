// Exporting with the real program, as a user does it: the recorded set made by sox is
// opened from the command line, the format is picked in the format menu with the mouse,
// EXPORT opens the save dialog (the framework's own, with the program kept from finding
// zenity or kdialog; and zenity's, once), the name is typed and the dialog confirmed
// with the keyboard. Every written
// file is checked with sox and ffmpeg: its length in samples, its true peak against the
// ceiling and its loudness against the plan. A long export writes a file without a
// name beside its target; CANCEL then leaves the target as it was and no file behind. Screenshots of the busy overlay and of the
// saved line go to build/tests/rendered/ to be looked at.

#include "app/look/EvensetLookAndFeel.h"
#include "app/look/Skin.h"
#include "engine/OutputSpec.h"
#include "program/FormatMenu.h"
#include "program/ProgramInput.h"
#include "program/ProgramHome.h"
#include "program/RunningProgram.h"
#include "support/AudioFixtures.h"
#include "support/ComponentRendering.h"
#include "support/ExportFixtures.h"
#include "support/FileReplacement.h"
#include "support/ScopedEnvironment.h"
#include "support/SetRecording.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

namespace
{
using namespace evenset::fixtures;
using namespace evenset::program;

// Where the controls sit in the window (its layout at 1180 x 780).
const juce::Point<int> exportButton { 1075, 576 };
const juce::Point<int> cutButton { 359, 87 };
// The busy overlay covers the main area {16, 72, 1148, 464} with the skin's background
// colour, mostly opaque: the dark ride view under it turns light, beside the card in
// the middle (520 x 188, CANCEL 136 px below its top).
const juce::Rectangle<int> besideTheCard { 40, 150, 200, 30 };
const juce::Point<int> cancelButton { 590, 361 };
// The saved line, between the A/B buttons and SHOW IN FOLDER.
const juce::Rectangle<int> savedLine { 540, 554, 152, 44 };

// What ffmpeg's EBU R128 meter reports for a file (true peak on).
struct Ebur128
{
    bool measured = false;
    double integrated = 0.0;
    double truePeak = 0.0;
};

Ebur128 measureWithFfmpeg (const juce::File& file)
{
    const auto run = runTool ({ "ffmpeg", "-nostats", "-hide_banner", "-i", file.getFullPathName(), "-filter_complex",
                                "ebur128=peak=true", "-f", "null", "-" });
    Ebur128 result;
    const auto summary = run.output.fromLastOccurrenceOf ("Summary:", false, false);
    if (! run.ok() || summary.isEmpty())
        return result;

    result.integrated = summary.fromFirstOccurrenceOf ("I:", false, false).trim().getDoubleValue();
    result.truePeak = summary.fromFirstOccurrenceOf ("Peak:", false, false).trim().getDoubleValue();
    result.measured = true;
    return result;
}

// The number of samples per channel as sox reads the file.
int64_t soxSamples (const juce::File& file)
{
    const auto run = runTool ({ "soxi", "-s", file.getFullPathName() });
    return run.ok() ? run.output.trim().getLargeIntValue() : -1;
}

// The alert of a failed export with this message as the program draws it (its
// look-and-feel in the first skin, in English), for comparison with the screen.
juce::Image exportFailedAlert (const juce::String& message)
{
    evenset::setSkin (1);
    EvensetLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    std::unique_ptr<juce::AlertWindow> alert (lookAndFeel.createAlertWindow (
        "Export failed", message, "OK", {}, {}, juce::MessageBoxIconType::WarningIcon, 1, nullptr));
    auto image = evenset::testing::renderComponent (*alert, juce::Colours::black);
    alert = nullptr;
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return image;
}

class ExportProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (window.isDisplayOpen()) << "needs Xvfb";
        ASSERT_TRUE (exports.createDirectory());
    }

    // The program asks `which` once whether zenity or kdialog is there to show its save
    // dialog, and uses the framework's own dialog when neither is. Started with
    // nativeDialogs false, it finds a `which` first on its path that finds neither.
    std::unique_ptr<RunningProgram> start (const juce::StringArray& arguments, bool nativeDialogs)
    {
        const auto tools = home.folder().getChildFile ("tools");
        const auto which = tools.getChildFile ("which");
        if (! nativeDialogs && ! which.existsAsFile())
        {
            EXPECT_TRUE (tools.createDirectory());
            EXPECT_TRUE (which.replaceWithText ("#!/bin/sh\ncase \"$1\" in zenity|kdialog) exit 1 ;; esac\n"
                                                "exec /usr/bin/which \"$@\"\n",
                                                false, false, "\n"));
            EXPECT_TRUE (which.setExecutePermission (true));
        }

        const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
        ScopedEnvironment programPath ("PATH", nativeDialogs ? path : tools.getFullPathName() + ":" + path);
        return std::make_unique<RunningProgram> (arguments, home.folder().getChildFile ("output.txt"));
    }

    void startWithSet (bool nativeDialogs)
    {
        program = start ({ setRecording().file.getFullPathName() }, nativeDialogs);
        ASSERT_TRUE (window.waitForWindowOf (program->getPid(), 120000)) << program->getOutput();
        ASSERT_TRUE (waitForImage ([] (const juce::Image& i) { return showsPlanFigures (i, 1); }).isValid())
            << program->getOutput();
    }

    void closeProgram() { EXPECT_EQ (closeAndWaitForExit (window, *program), 0) << program->getOutput(); }

    void click (juce::Point<int> inWindow) { clickOnScreen (window.getBounds().getPosition() + inWindow); }

    bool waitUntilGone (const juce::String& title, int timeoutMs)
    {
        return waitUntil ([&] { return ! hasTopWindow (title); }, timeoutMs);
    }

    juce::Image waitForImage (const std::function<bool (const juce::Image&)>& done, int timeoutMs = 60000)
    {
        return waitForWindowImage (window, done, timeoutMs);
    }

    static void save (const juce::Image& image, const juce::String& name)
    {
        ASSERT_TRUE (image.isValid()) << name;
        evenset::testing::writePng (image, evenset::testing::renderedImagesFolder().getChildFile ("program-export-" + name + ".png"));
    }

    // EXPORT, then the name typed into the save dialog's file box and confirmed; an
    // existing file's replacement confirmed in the dialog's own question.
    void exportAs (const juce::String& name, bool replacing = false)
    {
        click (exportButton);
        const auto dialog = waitForTopWindow ("Save the leveled set", 60000);
        ASSERT_TRUE (dialog.id.isNotEmpty()) << program->getOutput();

        // The framework's dialog has its file name box 63 px above its bottom edge. A
        // path typed there takes the dialog to its folder at the first Return, and the
        // next one saves. Keys go to the window that has the keyboard: the typing waits
        // until the program has given it to the dialog.
        clickOnScreen ({ dialog.bounds.getCentreX(), dialog.bounds.getBottom() - 63 });
        ASSERT_TRUE (waitUntil ([&] { return runTool ({ "xdotool", "getwindowfocus", "-f" }).output.trim() == dialog.id; },
                              30000))
            << "the save dialog never had the keyboard";
        pressKey ("ctrl+a");
        typeText (name);
        if (! shownDialog)
            save (screenshot (home.file ("screen.png")), "dialog");
        shownDialog = true;
        pressKey ("Return");

        // The dialog asks about an existing file before it closes, over itself.
        const auto settled = [&] { return ! hasTopWindow ("Save the leveled set") || hasTopWindow ("File already exists"); };
        if (! waitUntil (settled, 2000))
            pressKey ("Return");
        ASSERT_TRUE (waitUntil (settled, 60000)) << "the save dialog is still open";

        if (replacing)
        {
            const auto question = waitForTopWindow ("File already exists", 60000);
            ASSERT_TRUE (question.id.isNotEmpty());
            moveMouseTo (question.bounds.getCentre());
            pressKey ("Return");
        }
        ASSERT_TRUE (waitUntilGone ("Save the leveled set", 60000)) << "the save dialog is still open";
    }

    // The export's temporary files beside the targets.
    juce::StringArray temporaryFiles() const
    {
        juce::StringArray names;
        for (const auto& name : namesIn (exports))
            if (name.contains (".partial-"))
                names.add (name);
        return names;
    }

    // Files the program writes in the export folder that have no name there yet: the
    // kernel names such a file "#<inode> (deleted)" under the folder.
    int unnamedExportFiles() const
    {
        int count = 0;
        const auto prefix = exports.getFullPathName().toStdString() + "/#";
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator ("/proc/" + std::to_string (program->getPid()) + "/fd", error))
            if (std::filesystem::read_symlink (entry.path(), error).string().rfind (prefix, 0) == 0)
                ++count;
        return count;
    }

    bool showsOverlay (const juce::Image& image) const
    {
        evenset::setSkin (1);
        return evenset::testing::countPixelsNear (image, besideTheCard, evenset::palette::background, 70)
               > besideTheCard.getWidth() * besideTheCard.getHeight() / 2;
    }

    bool showsSavedLine (const juce::Image& image) const
    {
        evenset::setSkin (1);
        return evenset::testing::countPixelsNear (image, savedLine, evenset::palette::green, 40) > 40;
    }

    ProgramWindow window;
    ProgramHome home;
    juce::File exports { home.folder().getChildFile ("exports") };
    std::unique_ptr<RunningProgram> program;
    bool shownDialog = false;
};
} // namespace

TEST_F (ExportProgramTest, ExportsWavFlacAndMp3ThroughTheSaveDialogAndCancelsALongExport)
{
    const auto& set = setRecording();
    ASSERT_NE (set.analysis, nullptr);

    // The program's own settings at first start.
    evenset::PlanSettings settings;
    settings.targetLufs = -14.0f;

    startWithSet (false);

    struct Case
    {
        int choice;
        const char* typed;
        const char* written;
    };
    const Case cases[] = { { 1, "Friday", "Friday.wav" }, { 3, "Friday.flac", "Friday.flac" }, { 4, "Friday", "Friday.mp3" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.written);
        ASSERT_TRUE (chooseFormat (window, home, c.choice)) << program->getOutput();
        exportAs (exports.getChildFile (c.typed).getFullPathName());

        const auto written = exports.getChildFile (c.written);
        if (c.choice == 4)
        {
            // The MP3 encoder takes a few seconds over the set: the overlay shows
            // meanwhile.
            const auto busy = waitForImage ([this] (const juce::Image& i) { return showsOverlay (i); }, 30000);
            save (busy, "overlay");
        }

        const auto image = waitForImage ([&] (const juce::Image& i) { return written.existsAsFile() && showsSavedLine (i); },
                                         300000);
        if (! image.isValid())
            save (screenshot (home.file ("screen.png")), juce::String ("failed-") + c.written);
        ASSERT_TRUE (image.isValid()) << program->getOutput() << namesIn (exports).joinIntoString (", ");
        if (c.choice == 1)
            save (image, "saved");
        EXPECT_TRUE (temporaryFiles().isEmpty());

        // The length in samples as sox reads it; for the MP3, as ffmpeg decodes it
        // (gapless, by the encoder's information frame).
        auto samplesOf = written;
        if (c.choice == 4)
        {
            samplesOf = home.file ("decoded.wav");
            ASSERT_TRUE (runTool ({ "ffmpeg", "-v", "error", "-y", "-i", written.getFullPathName(), samplesOf.getFullPathName() }).ok());
        }
        EXPECT_EQ (soxSamples (samplesOf), set.analysis->length);

        // The true peak stays under the ceiling the plan was made with (for the MP3, the
        // -1 dBTP its menu item promises), and the loudness is the plan's.
        const auto plan = evenset::buildPlan (*set.analysis, evenset::settingsForFormat (settings, c.choice));
        const auto measured = measureWithFfmpeg (written);
        ASSERT_TRUE (measured.measured);
        const double ceiling = c.choice == 4 ? evenset::mp3CeilingDb : plan->settings.ceilingDb + 0.05;
        EXPECT_LE (measured.truePeak, ceiling) << "ceiling " << plan->settings.ceilingDb;
        EXPECT_NEAR (measured.integrated, plan->loudnessAfter, 0.3);
        std::cout << c.written << ": " << measured.integrated << " LUFS (plan " << plan->loudnessAfter << "), true peak "
                  << measured.truePeak << " dBTP (ceiling " << plan->settings.ceilingDb << ")\n";
    }

    // CANCEL during a long export: the file it would replace stays as it was, and no
    // temporary file is left.
    const auto kept = exports.getChildFile ("Kept.mp3");
    juce::MemoryBlock bytes;
    for (int i = 0; i < 4000; ++i)
        bytes.append ("an earlier export ", 18);
    ASSERT_TRUE (kept.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto names = namesIn (exports);

    exportAs (kept.getFullPathName(), true);
    ASSERT_TRUE (waitForImage ([this] (const juce::Image& i) { return showsOverlay (i) && unnamedExportFiles() == 1; },
                               30000)
                     .isValid());
    EXPECT_TRUE (temporaryFiles().isEmpty());
    click (cancelButton);

    const auto afterCancel = waitForImage (
        [this] (const juce::Image& i) { return ! showsOverlay (i) && unnamedExportFiles() == 0; }, 30000);
    ASSERT_TRUE (afterCancel.isValid());
    save (afterCancel, "cancelled");
    EXPECT_FALSE (showsSavedLine (afterCancel));
    EXPECT_FALSE (hasTopWindow ("Export failed"));
    EXPECT_EQ (readBytes (kept), bytes);
    EXPECT_EQ (namesIn (exports), names);

    closeProgram();
}

// A recording measured, then replaced by a much louder one of the same length: copied
// over it with cp (the same file, a new time), or, once opened again, another renamed
// into its place (another file). EXPORT is refused with "Export failed" and the changed
// message (the alert on the screen is the one the program draws with that text, not
// with the moved message), and nothing is written. The cut view then finds the file
// changed as well: the window goes back to the drop zone with the message under it.
TEST_F (ExportProgramTest, ARecordingReplacedAfterMeasuringIsRefusedWithTheChangedMessage)
{
    const auto friday = home.file ("Friday.wav");
    const auto louder = home.file ("louder.wav");
    for (const auto& [file, gainDb] : { std::pair { friday, "-24" }, std::pair { louder, "-3" } })
    {
        const auto run = writePinkNoise (file, 40, gainDb);
        ASSERT_TRUE (run.ok()) << run.output;
    }
    const juce::String changed = "Friday.wav has changed since it was analysed. Load it again.";
    const auto expected = exportFailedAlert (changed);
    const auto moved = exportFailedAlert ("Can't open Friday.wav any more. Was it moved?");
    ASSERT_NE (expected.getBounds(), moved.getBounds());

    program = start ({ friday.getFullPathName() }, false);
    ASSERT_TRUE (window.waitForWindowOf (program->getPid(), 120000)) << program->getOutput();

    for (const auto how : bothReplacements)
    {
        SCOPED_TRACE (describe (how));
        ASSERT_TRUE (waitForImage ([] (const juce::Image& i) { return showsPlanFigures (i, 1); }).isValid())
            << program->getOutput();
        ASSERT_TRUE (replaceFile (friday, louder, how));

        exportAs (exports.getChildFile ("Friday").getFullPathName());
        const auto alert = waitForTopWindow ("Export failed", 60000);
        ASSERT_TRUE (alert.id.isNotEmpty()) << program->getOutput();
        ASSERT_TRUE (waitUntil ([&] {
            const auto shown = screenshot (home.file ("screen.png")).getClippedImage (alert.bounds);
            return shown.getBounds() == expected.getBounds()
                   && evenset::testing::pixelsChanged (shown, expected, expected.getBounds(), 40) == 0;
        }, 30000))
            << alert.bounds.toString() << " against " << expected.getBounds().toString();
        save (screenshot (home.file ("screen.png")), juce::String ("changed-") + (how == Replacement::copiedOver ? "copied" : "renamed"));
        EXPECT_TRUE (namesIn (exports).isEmpty());

        moveMouseTo (alert.bounds.getCentre());
        pressKey ("Return");
        ASSERT_TRUE (waitUntilGone ("Export failed", 30000));

        if (how == Replacement::copiedOver)
        {
            // CUT LEFT / RIGHT opens the file for the cut view.
            click (cutButton);
            const auto dropZone = waitForImage ([] (const juce::Image& i) { return showsDropZoneMessage (i, 1); });
            ASSERT_TRUE (dropZone.isValid());
            save (dropZone, "changed-drop-zone");

            // Opened again (a second launch hands it to this window), it is measured anew.
            int status = -1;
            const auto again = start ({ friday.getFullPathName() }, false);
            ASSERT_TRUE (again->waitForExit (120000, status)) << again->getOutput();
            EXPECT_EQ (status, 0);
        }
    }
    EXPECT_TRUE (namesIn (exports).isEmpty());
    closeProgram();
}

// The same with zenity showing the save dialog, as on a desktop that has it: a name
// typed without its extension gets the format's, and the set is written.
TEST_F (ExportProgramTest, ExportsThroughZenitysSaveDialog)
{
    ASSERT_TRUE (runTool ({ "which", "zenity" }).ok()) << "the Debian package zenity is needed";
    const auto& set = setRecording();
    startWithSet (true);

    click (exportButton);
    const auto dialog = waitForTopWindow ("Save the leveled set");
    ASSERT_TRUE (dialog.id.isNotEmpty()) << program->getOutput();
    save (screenshot (home.file ("screen.png")), "zenity-dialog");

    // GTK's save dialog has its name box at the top, with the keyboard once the dialog
    // has the focus (which, without a window manager, the test gives it); a whole path
    // typed there is saved at once. On a loaded machine GTK can take the Return for its
    // name completion, which shows late, and the dialog stays open: a person types the
    // name again and presses Return again, and so does the test while the dialog shows.
    bool closed = false;
    for (int attempt = 0; attempt < 3 && ! closed; ++attempt)
    {
        if (attempt > 0)
        {
            save (screenshot (home.file ("screen.png")), "zenity-still-open-" + juce::String (attempt));
            closed = ! hasTopWindow ("Save the leveled set");
            if (closed)
                break;
        }
        xdotool ({ "windowfocus", "--sync", dialog.id });
        clickOnScreen ({ dialog.bounds.getCentreX(), dialog.bounds.getY() + 20 });
        pressKey ("ctrl+a");
        typeText (exports.getChildFile ("Zen").getFullPathName());
        pressKey ("Return");
        closed = waitUntilGone ("Save the leveled set", 30000);
    }
    ASSERT_TRUE (closed) << "the save dialog is still open";

    const auto written = exports.getChildFile ("Zen.wav");
    const auto image = waitForImage ([&] (const juce::Image& i) { return written.existsAsFile() && showsSavedLine (i); },
                                     300000);
    ASSERT_TRUE (image.isValid()) << program->getOutput() << namesIn (exports).joinIntoString (", ");
    save (image, "zenity-saved");
    EXPECT_EQ (namesIn (exports), juce::StringArray ({ "Zen.wav" }));
    EXPECT_EQ (soxSamples (written), set.analysis->length);

    closeProgram();
}
