// The export flow and the format menu, driven through the main component's own
// operations: the save dialog's proposal and the extension a chosen name gets, the
// export behind the busy overlay and its result, the original refused as a target
// under every name, failures, a silent cancel, a pending cut measured first, a dialog
// that returns after the window moved on, and the format menu with and without the
// MP3 encoder. The save dialog is answered by the test; alerts are read and answered
// as the user sees them.

#include "app/MainComponent.h"
#include "app/look/Skin.h"
#include "app/look/ValueFormatting.h"
#include "engine/ExportWriter.h"
#include "engine/LameLibrary.h"
#include "engine/TextLookup.h"
#include "support/AlertRecorder.h"
#include "support/AudioFixtures.h"
#include "support/ComponentRendering.h"
#include "support/RepaintRecorder.h"
#include "support/ExportFixtures.h"
#include "support/MainComponentWaits.h"
#include "support/MessagePump.h"
#include "support/ScopedEnvironment.h"
#include "support/SetRecording.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
using namespace evenset::fixtures;
using evenset::testing::AlertRecorder;
using State = MainComponent::State;

const juce::String menuMark = juce::String::fromUTF8 (" \xe2\x96\xbc");

// The save dialog as the test sees it: what each EXPORT asked it to show, and the
// function that answers it.
struct SaveDialogs
{
    struct Request
    {
        juce::String title;
        juce::File proposed;
        juce::String pattern;
        std::function<void (const juce::File&)> chosen;
    };

    explicit SaveDialogs (MainComponent& main)
    {
        main.saveDialog = [this] (const juce::String& title, const juce::File& proposed, const juce::String& pattern,
                                  std::function<void (const juce::File&)> chosen)
        { requests.push_back ({ title, proposed, pattern, std::move (chosen) }); };
    }

    // Answers the latest request as the dialog would when the user picks this file.
    void answer (const juce::File& file) const { requests.back().chosen (file); }

    std::vector<Request> requests;
};

// The save dialog's answer refused at once: the window stays ready, an alert titled
// "Evenset" with the warning icon and one button says why and is answered, and nothing
// is written into the folder.
void expectRefused (const MainComponent& main, const AlertRecorder& alerts, const juce::String& message,
                    const juce::File& folder, const juce::StringArray& namesBefore)
{
    EXPECT_EQ (main.state, State::ready);
    ASSERT_NE (AlertRecorder::frontAlert(), nullptr);
    ASSERT_FALSE (alerts.alerts.empty());
    EXPECT_EQ (alerts.alerts.back().title, "Evenset");
    EXPECT_EQ (alerts.alerts.back().message, message);
    EXPECT_EQ (alerts.alerts.back().icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (alerts.alerts.back().buttons.size(), 1);
    EXPECT_TRUE (AlertRecorder::answer (alerts.alerts.back().buttons[0]));
    EXPECT_EQ (namesIn (folder), namesBefore);
}

class ExportFlowTest : public ::testing::Test
{
protected:
    void TearDown() override { evenset::setLanguage (0); }

    static bool load (MainComponent& main, const juce::File& file)
    {
        main.openFile (file);
        return waitForPlan (main);
    }

    static bool waitWhileExporting (MainComponent& main, int timeoutMs = 120000)
    {
        return pumpMessagesUntil ([&] { return main.state != State::exporting; }, timeoutMs);
    }

    // A few seconds of pumping noise made by sox; the format follows the extension.
    juce::File recording (const juce::String& name, const juce::StringArray& format = { "-r", "48000", "-b", "24" }) const
    {
        const auto file = sets.getChildFile (name);
        juce::StringArray command { "sox", "-R", "-D", "-n", "-c", "2" };
        command.addArray (format);
        command.addArray ({ file.getFullPathName(), "synth", "6", "pinknoise", "gain", "-18", "tremolo", "0.5", "70" });
        const auto run = runTool (command);
        EXPECT_TRUE (run.ok()) << run.output;
        return file;
    }

    TempFolder temp;
    ScopedEnvironment config { "XDG_CONFIG_HOME", temp.folder().getChildFile ("config").getFullPathName() };
    juce::File sets { temp.folder().getChildFile ("sets") };
    bool madeSets = sets.createDirectory().wasOk();
};

// What the file holds, from its first bytes (whatever its name says).
juce::String kindOf (const juce::File& file)
{
    const auto bytes = readBytes (file);
    if (bytes.getSize() < 4)
        return {};

    const auto* b = static_cast<const unsigned char*> (bytes.getData());
    const juce::String magic ((const char*) b, 4);

    if (magic == "RIFF" || magic == "RF64")
        return "WAV";
    if (magic == "FORM")
        return "AIFF";
    if (magic == "fLaC")
        return "FLAC";
    if (b[0] == 0xff && (b[1] & 0xe0) == 0xe0)
        return "MP3";
    return {};
}

int64_t lengthOf (const juce::File& file)
{
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
    return reader != nullptr ? reader->lengthInSamples : -1;
}

// Known bytes, to see that a file was left alone.
juce::MemoryBlock writeKnownBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    for (int i = 0; i < 5000; ++i)
        bytes.append ("not audio, keep me ", 19);
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    return bytes;
}

struct MenuItem
{
    int id;
    juce::String text;
    bool enabled, ticked, header;
};

std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
    {
        const auto& item = it.getItem();
        items.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, item.isSectionHeader });
    }
    return items;
}

juce::String mp3ItemText (bool encoder)
{
    auto text = juce::String::fromUTF8 ("MP3 \xc2\xb7 320 kb/s  (") + evenset::tr ("ceiling %1 dBTP", evenset::formatDb (-1.0f, 1))
                + ")";
    return encoder ? text : text + "  " + evenset::tr ("(the encoder is missing)");
}
} // namespace

TEST_F (ExportFlowTest, ExportWritesTheLeveledSetBehindTheOverlayAndOffersTheFile)
{
    MainComponent main (false);
    SaveDialogs dialogs (main);
    AlertRecorder alerts;
    const auto source = recording ("Friday.wav");
    ASSERT_TRUE (load (main, source));

    // Ctrl+E (or EXPORT) proposes a name beside the recording; the dialog is
    // asynchronous, so nothing else changes yet.
    EXPECT_TRUE (main.keyPressed (juce::KeyPress ('e', juce::ModifierKeys::ctrlModifier, 0)));
    ASSERT_EQ (dialogs.requests.size(), 1u);
    EXPECT_EQ (dialogs.requests[0].title, "Save the leveled set");
    EXPECT_EQ (dialogs.requests[0].proposed, sets.getChildFile ("Friday (Leveled).wav"));
    EXPECT_EQ (dialogs.requests[0].pattern, "*.wav");
    EXPECT_EQ (main.state, State::ready);

    // A cancelled dialog changes nothing.
    dialogs.answer ({});
    EXPECT_EQ (main.state, State::ready);
    EXPECT_FALSE (main.busyOverlay.isVisible());

    main.exportButton.triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return dialogs.requests.size() == 2; }, 30000));
    const auto target = dialogs.requests[1].proposed;
    const auto analysis = main.currentAnalysis;
    const auto plan = main.plan;
    dialogs.answer (target);

    EXPECT_EQ (main.state, State::exporting);
    EXPECT_EQ (main.jobFileName, "Friday (Leveled).wav");
    EXPECT_TRUE (main.busyOverlay.isVisible());
    EXPECT_EQ (main.exportedFile, juce::File());
    for (juce::Component* c : std::initializer_list<juce::Component*> { &main.exportButton, &main.formatButton,
                                                                         &main.openButton, &main.targetKnob,
                                                                         &main.ceilingKnob, &main.autoButton,
                                                                         &main.playButton })
        EXPECT_FALSE (c->isEnabled()) << c->getName();
    EXPECT_FALSE (main.revealButton.isVisible());

    // No second export is asked for while this one runs.
    EXPECT_TRUE (main.keyPressed (juce::KeyPress ('e', juce::ModifierKeys::ctrlModifier, 0)));
    main.exportClicked();
    EXPECT_EQ (dialogs.requests.size(), 2u);

    const auto folder = evenset::testing::renderedImagesFolder();
    main.busyOverlay.setProgress (0.42);
    evenset::testing::writePng (evenset::testing::renderComponent (main, juce::Colours::magenta),
                                folder.getChildFile ("export-overlay.png"));

    ASSERT_TRUE (waitWhileExporting (main));
    EXPECT_EQ (main.state, State::ready);
    EXPECT_EQ (main.exportedFile, target);
    EXPECT_TRUE (main.revealButton.isVisible());
    EXPECT_FALSE (main.busyOverlay.isVisible());
    EXPECT_TRUE (alerts.alerts.empty());

    // What was written is what the engine writes for that measurement and plan.
    const auto reference = temp.file ("reference.wav");
    ASSERT_EQ (evenset::exportLeveled (*analysis, *plan, reference, {}, 0), "");
    EXPECT_EQ (readBytes (target), readBytes (reference));

    // The saved line, in green between the A/B buttons and SHOW IN FOLDER.
    const auto image = evenset::testing::renderComponent (main, juce::Colours::magenta);
    evenset::testing::writePng (image, folder.getChildFile ("export-saved.png"));
    const auto savedLine = main.getSavedLineArea();
    EXPECT_GT (evenset::testing::countPixelsNear (image, savedLine, evenset::palette::green, 40), 40);

    // The saved line and the button go with the file, the line's area repainted at once.
    target.deleteFile();
    {
        main.setVisible (true); // repaints are recorded from a visible component
        evenset::testing::RepaintRecorder repaints (main);
        main.updateControls();
        EXPECT_TRUE (std::any_of (repaints.areas().begin(), repaints.areas().end(),
                                  [&] (auto area) { return area.contains (savedLine); }));
    }
    EXPECT_FALSE (main.revealButton.isVisible());
    const auto without = evenset::testing::renderComponent (main, juce::Colours::magenta);
    EXPECT_EQ (evenset::testing::countPixelsNear (without, savedLine, evenset::palette::green, 40), 0);
}

TEST_F (ExportFlowTest, TheChosenNameGetsAnExtensionOfTheFormatsFamily)
{
    ASSERT_TRUE (evenset::isMp3EncoderAvailable()) << "the Debian package libmp3lame0 is needed";

    const auto wav = recording ("Friday.wav");
    const auto upper = recording ("FRIDAY.WAV");
    const auto aiff = recording ("Friday.aiff", { "-r", "44100", "-b", "16" });
    const auto flac = recording ("Friday.flac", { "-r", "44100", "-b", "16" });
    const auto mp3 = sets.getChildFile ("Friday.mp3");
    ASSERT_TRUE (runTool ({ "lame", "--quiet", "-b", "192", wav.getFullPathName(), mp3.getFullPathName() }).ok());

    struct Case
    {
        juce::File source;
        int choice;
        const char* proposed;
        const char* pattern;
        const char* typed;
        const char* written;
        const char* format;
    };
    const Case cases[] = {
        { wav, 0, "Friday (Leveled).wav", "*.wav", "Night", "Night.wav", "WAV" },
        { wav, 0, "Friday (Leveled).wav", "*.wav", "Night.aif", "Night.wav", "WAV" },
        { wav, 0, "Friday (Leveled).wav", "*.wav", "Night.WAVE", "Night.WAVE", "WAV" },
        { upper, 1, "FRIDAY (Leveled).WAV", "*.WAV", "Late.wav", "Late.wav", "WAV" },
        { upper, 1, "FRIDAY (Leveled).WAV", "*.WAV", "Late", "Late.WAV", "WAV" },
        { aiff, 2, "Friday (Leveled).aiff", "*.aiff", "Dawn.aif", "Dawn.aif", "AIFF" },
        { aiff, 2, "Friday (Leveled).aiff", "*.aiff", "Dawn.wav", "Dawn.aiff", "AIFF" },
        { flac, 3, "Friday (Leveled).flac", "*.flac", "Noon.txt", "Noon.flac", "FLAC" },
        { mp3, 0, "Friday (Leveled).wav", "*.wav", "Dusk.mp3", "Dusk.wav", "WAV" },
        { wav, 4, "Friday (Leveled).mp3", "*.mp3", "Eve", "Eve.mp3", "MP3" },
    };

    MainComponent main (false);
    SaveDialogs dialogs (main);
    AlertRecorder alerts;
    const auto out = temp.folder().getChildFile ("out");
    ASSERT_TRUE (out.createDirectory());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.source.getFileName() + " " + juce::String (c.choice) + " " + c.typed);
        if (main.currentAnalysis == nullptr || main.currentAnalysis->file != c.source)
        {
            ASSERT_TRUE (load (main, c.source));
        }
        main.setOutputFormat (c.choice);
        ASSERT_TRUE (waitForPlan (main));

        main.exportClicked();
        ASSERT_FALSE (dialogs.requests.empty());
        EXPECT_EQ (dialogs.requests.back().proposed, sets.getChildFile (c.proposed));
        EXPECT_EQ (dialogs.requests.back().pattern, c.pattern);

        dialogs.answer (out.getChildFile (c.typed));
        ASSERT_EQ (main.state, State::exporting);
        ASSERT_TRUE (waitWhileExporting (main));

        const auto written = out.getChildFile (c.written);
        EXPECT_EQ (main.exportedFile, written);
        EXPECT_TRUE (written.existsAsFile());
        EXPECT_EQ (kindOf (written), c.format);
        written.deleteFile();
        EXPECT_EQ (namesIn (out), juce::StringArray()) << "only the one file is written";
    }
    EXPECT_TRUE (alerts.alerts.empty());
}

TEST_F (ExportFlowTest, TheRecordingItselfIsNeverTheTarget)
{
    MainComponent main (false);
    SaveDialogs dialogs (main);
    AlertRecorder alerts;
    const auto source = recording ("Friday.wav");
    const auto original = readBytes (source);
    ASSERT_TRUE (load (main, source));

    // The same path, in other letter case, or a bare name that its extension makes the
    // recording's: the dialog's answer is refused at once, in the interface's language.
    struct Case
    {
        const char* typed;
        int language;
        const char* message;
    };
    const Case refused[] = {
        { "Friday.wav", 0, "Pick another name: Evenset never overwrites the original recording." },
        { "FRIDAY.WAV", 0, "Pick another name: Evenset never overwrites the original recording." },
        { "friday", 1, "Elige otro nombre: Evenset nunca sobrescribe la grabaci\xc3\xb3n original." },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.typed);
        evenset::setLanguage (c.language);
        const auto names = namesIn (sets);
        main.exportClicked();
        dialogs.answer (sets.getChildFile (c.typed));
        expectRefused (main, alerts, juce::String::fromUTF8 (c.message), sets, names);
    }
    evenset::setLanguage (0);

    // Other names of the same file pass the dialog and are caught by the writer: they
    // come back as a failed export, and the recording stays as it was.
    const auto link = sets.getChildFile ("Link.wav");
    ASSERT_EQ (::symlink (source.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    const auto hard = sets.getChildFile ("Hard.wav");
    ASSERT_EQ (::link (source.getFullPathName().toRawUTF8(), hard.getFullPathName().toRawUTF8()), 0);

    for (const auto& other : { link, hard })
    {
        SCOPED_TRACE (other.getFileName());
        const auto before = alerts.alerts.size();
        main.exportClicked();
        dialogs.answer (other);
        ASSERT_EQ (main.state, State::exporting);
        ASSERT_TRUE (waitWhileExporting (main));

        EXPECT_EQ (main.state, State::ready);
        ASSERT_EQ (alerts.alerts.size(), before + 1);
        EXPECT_EQ (alerts.alerts.back().title, "Export failed");
        EXPECT_EQ (alerts.alerts.back().message, "Pick another name: Evenset never overwrites the original recording.");
        EXPECT_EQ (main.exportedFile, juce::File());
        EXPECT_FALSE (main.revealButton.isVisible());
        EXPECT_TRUE (AlertRecorder::answer (alerts.alerts.back().buttons[0]));
    }

    EXPECT_EQ (readBytes (source), original);
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (namesIn (sets), juce::StringArray ({ "Friday.wav", "Hard.wav", "Link.wav" }));
}

// A name the save dialog could not give as it was chosen (zenity's "(null)", which the
// framework takes as a file in the folder the dialog started in; a name beyond ASCII when
// GLib is told that names on disk are Latin-1) is refused at once: written, it would be
// another name. A UTF-8 name is written exactly as chosen.
TEST_F (ExportFlowTest, ANameTheSaveDialogCouldNotGiveIsRefused)
{
    MainComponent main (false);
    SaveDialogs dialogs (main);
    AlertRecorder alerts;
    ASSERT_TRUE (load (main, recording ("Friday.wav")));

    const auto previous = juce::File::getCurrentWorkingDirectory();
    sets.setAsCurrentWorkingDirectory();

    struct Case
    {
        const char* what;
        juce::File answer;
        const char* filenameEncoding;
        int language;
        const char* message;
    };
    const Case refused[] = {
        { "zenity's (null)", sets.getChildFile ("(null)"), nullptr, 0,
          "Evenset can't write a file under this name. Pick another name." },
        { "beyond ASCII, Latin-1 names on disk", sets.getChildFile (juce::String::fromUTF8 ("bad\xc3\xbf\xc3\xbename.wav")),
          "ISO-8859-1", 1, "Evenset no puede escribir un archivo con este nombre. Elige otro nombre." },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.what);
        std::unique_ptr<ScopedEnvironment> encoding;
        if (c.filenameEncoding != nullptr)
            encoding = std::make_unique<ScopedEnvironment> ("G_FILENAME_ENCODING", c.filenameEncoding);
        evenset::setLanguage (c.language);
        const auto names = namesIn (sets);
        main.exportClicked();
        dialogs.answer (c.answer);
        expectRefused (main, alerts, juce::String::fromUTF8 (c.message), sets, names);
    }
    evenset::setLanguage (0);
    previous.setAsCurrentWorkingDirectory();

    const auto name = juce::String::fromUTF8 ("Noche caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xa7.wav");
    const auto before = alerts.alerts.size();
    main.exportClicked();
    dialogs.answer (sets.getChildFile (name));
    ASSERT_EQ (main.state, State::exporting);
    ASSERT_TRUE (waitWhileExporting (main));
    EXPECT_EQ (alerts.alerts.size(), before);
    EXPECT_EQ (main.exportedFile, sets.getChildFile (name));
    juce::StringArray expected { "Friday.wav" };
    expected.add (name);
    expected.sort (false);
    EXPECT_EQ (namesIn (sets), expected);
}

TEST_F (ExportFlowTest, AFailedExportShowsTheWritersMessageAndForgetsTheLastFile)
{
    MainComponent main (false);
    SaveDialogs dialogs (main);
    AlertRecorder alerts;
    ASSERT_TRUE (load (main, recording ("Friday.wav")));

    // A successful export first: its file is offered until the next export fails.
    main.exportClicked();
    dialogs.answer (sets.getChildFile ("First.wav"));
    ASSERT_TRUE (waitWhileExporting (main));
    ASSERT_EQ (main.exportedFile, sets.getChildFile ("First.wav"));
    ASSERT_TRUE (main.revealButton.isVisible());

    // A folder of the target's name (with something in it), and a folder that is not
    // there: both fail whoever runs the test, root included.
    const auto folderTarget = sets.getChildFile ("Night.wav");
    ASSERT_TRUE (folderTarget.getChildFile ("inside").create().wasOk());
    const auto missing = sets.getChildFile ("gone").getChildFile ("Night.wav");

    struct Case
    {
        juce::File chosen;
        juce::String message;
    };
    const Case cases[] = {
        { folderTarget, "Can't replace " + folderTarget.getFullPathName() + "." },
        { missing, "Can't write to " + missing.getParentDirectory().getFullPathName() + "." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen.getFullPathName());
        const auto names = namesIn (sets);
        main.exportClicked();
        dialogs.answer (c.chosen);
        ASSERT_TRUE (waitWhileExporting (main));

        EXPECT_EQ (main.state, State::ready);
        ASSERT_FALSE (alerts.alerts.empty());
        EXPECT_EQ (alerts.alerts.back().title, "Export failed");
        EXPECT_EQ (alerts.alerts.back().message, c.message);
        EXPECT_EQ (alerts.alerts.back().icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (main.exportedFile, juce::File());
        EXPECT_FALSE (main.revealButton.isVisible());
        EXPECT_FALSE (main.busyOverlay.isVisible());
        EXPECT_EQ (namesIn (sets), names) << "no temporary file is left";
        EXPECT_TRUE (AlertRecorder::answer (alerts.alerts.back().buttons[0]));
    }

    // In Spanish the title is translated; the writer's message already is.
    evenset::setLanguage (1);
    main.exportClicked();
    dialogs.answer (missing);
    ASSERT_TRUE (waitWhileExporting (main));
    EXPECT_EQ (alerts.alerts.back().title, juce::String::fromUTF8 ("La exportaci\xc3\xb3n ha fallado"));
    EXPECT_EQ (alerts.alerts.back().message, evenset::tr ("Can't write to %1.", missing.getParentDirectory().getFullPathName()));
}

TEST_F (ExportFlowTest, CancelIsSilentAndLeavesTheTargetAsItWas)
{
    MainComponent main (false);
    SaveDialogs dialogs (main);
    AlertRecorder alerts;
    ASSERT_TRUE (load (main, setRecording().file));

    const auto target = sets.getChildFile ("Kept.wav");
    const auto bytes = writeKnownBytes (target);
    const auto names = namesIn (sets);

    main.exportClicked();
    dialogs.answer (target);
    ASSERT_EQ (main.state, State::exporting);
    main.busyOverlay.cancelButton.onClick();
    ASSERT_TRUE (waitWhileExporting (main));

    EXPECT_EQ (main.state, State::ready);
    EXPECT_TRUE (alerts.alerts.empty());
    EXPECT_EQ (AlertRecorder::frontAlert(), nullptr);
    EXPECT_EQ (main.exportedFile, juce::File());
    EXPECT_FALSE (main.revealButton.isVisible());
    EXPECT_FALSE (main.busyOverlay.isVisible());
    EXPECT_EQ (readBytes (target), bytes);
    EXPECT_EQ (namesIn (sets), names);

    // The next export goes ahead as usual (the cancel flag was cleared).
    main.exportClicked();
    dialogs.answer (target);
    ASSERT_TRUE (waitWhileExporting (main));
    EXPECT_EQ (main.exportedFile, target);
    EXPECT_EQ (lengthOf (target), setRecording().analysis->length);

    // Closing the window while an export runs cancels and joins it the same way.
    writeKnownBytes (target);
    auto closing = std::make_unique<MainComponent> (false);
    SaveDialogs closingDialogs (*closing);
    ASSERT_TRUE (load (*closing, setRecording().file));
    closing->exportClicked();
    closingDialogs.answer (target);
    ASSERT_EQ (closing->state, State::exporting);
    closing = nullptr;
    ASSERT_TRUE (pumpPendingMessages());
    EXPECT_EQ (readBytes (target), bytes);
    EXPECT_EQ (namesIn (sets), names);
}

TEST_F (ExportFlowTest, APendingCutIsMeasuredFirstAndTheDialogOpensWhenItsPlanArrives)
{
    MainComponent main (false);
    SaveDialogs dialogs (main);
    AlertRecorder alerts;
    ASSERT_TRUE (load (main, setRecording().file));
    const auto rate = main.currentAnalysis->sampleRate;

    main.cutButton.setToggleState (true, juce::sendNotificationSync);
    main.cutView.setCut (60.0, 200.0);
    ASSERT_TRUE (main.isCutPending());
    EXPECT_TRUE (main.exportButton.isEnabled());

    main.exportClicked();
    EXPECT_EQ (main.state, State::measuring);
    EXPECT_TRUE (main.exportPending);
    EXPECT_TRUE (dialogs.requests.empty());

    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! dialogs.requests.empty(); }, 60000));
    EXPECT_FALSE (main.exportPending);
    EXPECT_FALSE (main.cutMode);
    EXPECT_EQ (main.currentAnalysis->start, (int64_t) (60.0 * rate));
    EXPECT_EQ (main.currentAnalysis->length, (int64_t) (140.0 * rate));
    EXPECT_EQ (main.plan->length, main.currentAnalysis->length);

    const auto part = sets.getChildFile ("Part.wav");
    dialogs.answer (part);
    ASSERT_TRUE (waitWhileExporting (main));
    EXPECT_EQ (main.exportedFile, part);
    EXPECT_EQ (lengthOf (part), (int64_t) (140.0 * rate));

    // With the handles on the measured part, EXPORT leaves cut mode for the ride view
    // and asks for the file at once.
    main.setViewMode (1);
    main.cutButton.setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (main.cutMode);
    const auto generation = main.generation;
    main.exportClicked();
    EXPECT_FALSE (main.cutMode);
    EXPECT_EQ (main.state, State::ready);
    EXPECT_EQ (main.generation, generation);
    EXPECT_TRUE (main.rideButton.getToggleState());
    EXPECT_EQ (main.rideView.getMode(), 0);
    EXPECT_TRUE (main.rideView.isVisible());
    EXPECT_EQ (dialogs.requests.size(), 2u);

    // A cut whose measurement is cancelled drops the export it was for; no plan is asked
    // for, whose arrival could open the dialog.
    PlanBuildCounter builds (main);
    main.cutButton.setToggleState (true, juce::sendNotificationSync);
    main.cutView.setCut (10.0, 100.0);
    main.exportClicked();
    ASSERT_TRUE (main.exportPending);
    main.cancelJob();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return main.state == State::ready; }, 60000));
    EXPECT_EQ (builds.buildsAsked(), 0);
    ASSERT_TRUE (pumpPendingMessages());
    EXPECT_FALSE (main.exportPending);
    EXPECT_EQ (dialogs.requests.size(), 2u);
    EXPECT_TRUE (alerts.alerts.empty());
}

TEST_F (ExportFlowTest, ANameGivenItsExtensionDoesNotReplaceAnotherFileUnasked)
{
    MainComponent main (false);
    SaveDialogs dialogs (main);
    AlertRecorder alerts;
    ASSERT_TRUE (load (main, recording ("Friday.wav")));

    // The dialog asked about "Night"; the file written would be Night.wav, which is
    // there already.
    const auto existing = sets.getChildFile ("Night.wav");
    const auto bytes = writeKnownBytes (existing);

    main.exportClicked();
    dialogs.answer (sets.getChildFile ("Night"));
    EXPECT_EQ (main.state, State::ready);
    ASSERT_EQ (alerts.alerts.size(), 1u);
    EXPECT_EQ (alerts.alerts[0].title, "Evenset");
    EXPECT_EQ (alerts.alerts[0].message, "Night.wav already exists. Do you want to replace it?");
    EXPECT_EQ (alerts.alerts[0].buttons, juce::StringArray ({ "Replace", "Cancel" }));
    EXPECT_TRUE (AlertRecorder::answer ("Cancel"));
    ASSERT_TRUE (pumpPendingMessages());
    EXPECT_EQ (main.state, State::ready);
    EXPECT_EQ (readBytes (existing), bytes);

    evenset::setLanguage (1);
    main.exportClicked();
    dialogs.answer (sets.getChildFile ("Night"));
    ASSERT_EQ (alerts.alerts.size(), 2u);
    EXPECT_EQ (alerts.alerts[1].message, juce::String::fromUTF8 ("Night.wav ya existe. \xc2\xbfQuieres reemplazarlo?"));
    EXPECT_EQ (alerts.alerts[1].buttons, juce::StringArray ({ "Reemplazar", "Cancelar" }));
    // The answer starts the export, which can be over by the time the answer has been
    // delivered: what shows it ran is the file it wrote.
    EXPECT_TRUE (AlertRecorder::answer ("Reemplazar"));
    ASSERT_TRUE (waitWhileExporting (main));
    EXPECT_EQ (main.exportedFile, existing);
    EXPECT_EQ (kindOf (existing), "WAV");

    // A name the dialog itself asked about is not asked about again.
    main.exportClicked();
    dialogs.answer (existing);
    EXPECT_EQ (main.state, State::exporting);
    EXPECT_EQ (alerts.alerts.size(), 2u);
    ASSERT_TRUE (waitWhileExporting (main));
}

TEST_F (ExportFlowTest, ADialogAnsweredAfterTheWindowMovedOnWritesNothing)
{
    auto main = std::make_unique<MainComponent> (false);
    SaveDialogs dialogs (*main);
    AlertRecorder alerts;
    const auto first = recording ("Friday.wav");
    const auto second = recording ("Saturday.wav");
    ASSERT_TRUE (load (*main, first));

    // A dialog that leaves the window usable (zenity, kdialog) may return while another
    // recording is measured, or once it is loaded: its answer was for the first one.
    main->exportClicked();
    main->openFile (second);
    ASSERT_EQ (main->state, State::measuring);
    dialogs.answer (sets.getChildFile ("Early.wav"));
    EXPECT_EQ (main->state, State::measuring);

    ASSERT_TRUE (waitForPlan (*main));
    dialogs.answer (sets.getChildFile ("Late.wav"));
    EXPECT_EQ (main->state, State::ready);

    // ...or after the window is gone.
    main->exportClicked();
    main = nullptr;
    dialogs.answer (sets.getChildFile ("Gone.wav"));
    ASSERT_TRUE (pumpPendingMessages());

    EXPECT_EQ (namesIn (sets), juce::StringArray ({ "Friday.wav", "Saturday.wav" }));
    EXPECT_TRUE (alerts.alerts.empty());
}

TEST_F (ExportFlowTest, TheFormatMenuListsTheFiveChoicesForWhatIsLoaded)
{
    ASSERT_TRUE (evenset::isMp3EncoderAvailable());
    MainComponent main (false);

    const auto check = [&] (const char* first, juce::StringArray texts, const char* header)
    {
        const auto items = itemsOf (main.makeFormatMenu());
        ASSERT_EQ (items.size(), 6u);
        EXPECT_TRUE (items[0].header);
        EXPECT_EQ (items[0].text, juce::String::fromUTF8 (header));
        texts.insert (0, juce::String::fromUTF8 (first));
        texts.add (mp3ItemText (true));
        for (int i = 1; i < 6; ++i)
        {
            EXPECT_EQ (items[(size_t) i].id, i);
            EXPECT_EQ (items[(size_t) i].text, texts[i - 1]);
            EXPECT_TRUE (items[(size_t) i].enabled);
            EXPECT_EQ (items[(size_t) i].ticked, main.outputFormat == i - 1) << i;
            EXPECT_FALSE (items[(size_t) i].header);
        }
    };

    check ("As the original", { "WAV", "AIFF", "FLAC" }, "EXPORT FORMAT");
    EXPECT_EQ (mp3ItemText (true), juce::String::fromUTF8 ("MP3 \xc2\xb7 320 kb/s  (ceiling \xe2\x88\x92" "1.0 dBTP)"));

    ASSERT_TRUE (load (main, recording ("Friday.wav")));
    for (int choice = 0; choice <= 4; ++choice)
    {
        main.outputFormat = choice;
        check ("As the original (WAV \xc2\xb7 24-bit)",
               { juce::String::fromUTF8 ("WAV \xc2\xb7 24-bit"), juce::String::fromUTF8 ("AIFF \xc2\xb7 24-bit"),
                 juce::String::fromUTF8 ("FLAC \xc2\xb7 24-bit") },
               "EXPORT FORMAT");
    }

    evenset::setLanguage (1);
    main.outputFormat = 0;
    check ("Como el original (WAV \xc2\xb7 24-bit)",
           { juce::String::fromUTF8 ("WAV \xc2\xb7 24-bit"), juce::String::fromUTF8 ("AIFF \xc2\xb7 24-bit"),
             juce::String::fromUTF8 ("FLAC \xc2\xb7 24-bit") },
           "FORMATO DE EXPORTACI\xc3\x93N");
    evenset::setLanguage (0);
}

TEST_F (ExportFlowTest, ChoosingAFormatSavesItRelabelsTheButtonAndReplansOnlyAcrossMp3)
{
    MainComponent main (false);
    ASSERT_TRUE (load (main, recording ("Friday.wav")));
    PlanBuildCounter builds (main);

    struct Case
    {
        int from, to;
        bool replans;
        const char* button;
    };
    const Case cases[] = {
        { 1, 4, true, "MP3" },  { 4, 3, true, "FLAC" }, { 1, 3, false, "FLAC" }, { 3, 1, false, "WAV" },
        { 2, 2, false, "AIFF" }, { 4, 4, false, "MP3" }, { 0, 4, true, "MP3" },   { 4, 0, true, "AS ORIGINAL" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        main.outputFormat = c.from;
        main.settingsFile->setValue ("outputFormat", -1);
        main.formatButton.setButtonText ({});
        const auto before = builds.buildsAsked();
        const auto previousPlan = main.plan;

        main.setOutputFormat (c.to);
        EXPECT_EQ (main.outputFormat, c.to);
        EXPECT_EQ (main.settingsFile->getIntValue ("outputFormat"), c.to);
        EXPECT_EQ (main.formatButton.getButtonText(), c.button + menuMark);

        if (c.replans)
        {
            ASSERT_TRUE (pumpMessagesUntil ([&] { return main.plan != previousPlan && main.plan != nullptr; }, 30000));
            EXPECT_EQ (main.plan->settings.ceilingDb, c.to == 4 ? evenset::mp3PlanCeilingDb : main.settings.ceilingDb);
        }
        EXPECT_EQ (builds.buildsAsked() - before, c.replans ? 1 : 0);
    }

    // The choice is written to the settings file.
    main.settingsFile->flush();
    EXPECT_TRUE (main.settingsFile->getFile().loadFileAsString().contains ("name=\"outputFormat\" val=\"0\""));

    // Out of range choices change nothing.
    for (int bad : { -1, 5 })
    {
        main.setOutputFormat (bad);
        EXPECT_EQ (main.outputFormat, 0);
    }

    evenset::setLanguage (1);
    main.setOutputFormat (0);
    EXPECT_EQ (main.formatButton.getButtonText(), "COMO ORIGINAL" + menuMark);
}

// Without the encoder library MP3 stays in the menu, disabled and marked, and cannot be
// chosen. The library is loaded once per process and the system's copy is always
// found, so this runs in a copy of the test program whose dynamic loader finds an
// incomplete library first.
TEST_F (ExportFlowTest, WithoutTheEncoderMp3IsShownButCannotBeChosen)
{
    if (std::getenv ("EVENSET_TEST_WITHOUT_ENCODER") == nullptr)
    {
        const auto libraries = temp.folder().getChildFile ("libraries");
        ASSERT_TRUE (libraries.createDirectory());
        ASSERT_EQ (::symlink (EVENSET_PARTIAL_LAME, libraries.getChildFile ("libmp3lame.so.0").getFullPathName().toRawUTF8()), 0);

        ScopedEnvironment marker ("EVENSET_TEST_WITHOUT_ENCODER", "1");
        ScopedEnvironment loaderPath ("LD_LIBRARY_PATH", libraries.getFullPathName());
        ScopedEnvironment named ("EVENSET_LAME", temp.file ("missing.so").getFullPathName());
        const auto self = thisTestProgram();
        const auto run = runTool ({ self.getFullPathName(), "--gtest_filter=ExportFlowTest.WithoutTheEncoderMp3IsShownButCannotBeChosen" });
        EXPECT_TRUE (run.ok()) << run.output;
        EXPECT_TRUE (run.output.contains ("[  PASSED  ] 1 test")) << run.output;
        return;
    }

    ASSERT_FALSE (evenset::isMp3EncoderAvailable());
    MainComponent main (false);
    const auto items = itemsOf (main.makeFormatMenu());
    ASSERT_EQ (items.size(), 6u);
    EXPECT_EQ (items[5].text, mp3ItemText (false));
    EXPECT_TRUE (items[5].text.endsWith ("  (the encoder is missing)"));
    EXPECT_FALSE (items[5].enabled);
    for (int i = 1; i < 5; ++i)
        EXPECT_TRUE (items[(size_t) i].enabled);

    main.setOutputFormat (2);
    main.setOutputFormat (4);
    EXPECT_EQ (main.outputFormat, 2);
    EXPECT_EQ (main.settingsFile->getIntValue ("outputFormat"), 2);
    EXPECT_EQ (main.formatButton.getButtonText(), "AIFF" + menuMark);

    evenset::setLanguage (1);
    EXPECT_TRUE (itemsOf (main.makeFormatMenu())[5].text.endsWith (juce::String::fromUTF8 ("  (falta el codificador)")));
}
