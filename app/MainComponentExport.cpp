// MainComponent: export and the format menu. EXPORT (or Ctrl+E) measures a pending cut
// first, then asks for a target in the save dialog and writes the leveled set on the
// one job thread behind the busy overlay; the format button's menu picks the format.
#include "app/MainComponent.h"

#include "app/DialogAnswers.h"
#include "app/look/ValueFormatting.h"
#include "engine/ExportWriter.h"
#include "engine/FileKinds.h"
#include "engine/LameLibrary.h"
#include "engine/TextLookup.h"

namespace
{
// The extensions a chosen name may keep: those the kind keeps beside the proposed one
// (".wav" and ".wave", ".aif" and ".aiff"); any other extension (".aifc", or one kept in
// capitals such as ".WAV") only itself. The comparison is exact.
juce::String extensionFamily (const juce::String& extension)
{
    for (const auto& kind : evenset::fileKinds)
    {
        const auto kept = juce::StringArray::fromTokens (kind.keptExtensions, ";", {});
        if (extension.startsWithChar ('.') && kept.contains (extension.substring (1)))
            return kind.keptExtensions;
    }

    return extension;
}

// Whether the recording the save dialog was opened for is still loaded, planned and
// idle. A dialog that is not modal (zenity, kdialog) leaves the window usable: by the
// time it returns, another recording or part may be loading or loaded.
bool isReadyToExport (const MainComponent& main, const juce::String& sourcePath)
{
    return main.state == MainComponent::State::ready && main.currentAnalysis != nullptr && main.plan != nullptr
           && main.currentAnalysis->file.getFullPathName() == sourcePath
           && main.plan->length == main.currentAnalysis->length;
}
} // namespace

void MainComponent::exportClicked()
{
    if (currentAnalysis == nullptr || state != State::ready)
        return;

    if (cutMode)
    {
        if (isCutPending())
        {
            // The part is measured and planned first; its plan calls this again.
            exportPending = true;
            applyCut();
            return;
        }

        // The handles are on the measured part: back to the ride view, as RIDE does.
        rideButton.setToggleState (true, juce::dontSendNotification);
        viewButtonClicked (RideView::rideMode);
    }

    // A plan for another part (one still on its way) is not exported.
    if (plan == nullptr || plan->length != currentAnalysis->length)
        return;

    const auto proposed = evenset::defaultExportFile (currentAnalysis->file, outputFormat);
    const auto extension = proposed.getFileExtension();

    saveDialog (evenset::tr ("Save the leveled set"), proposed, "*" + extension,
                [safe = juce::Component::SafePointer<MainComponent> (this),
                 source = currentAnalysis->file.getFullPathName(), extension, family = extensionFamily (extension),
                 choice = outputFormat] (const juce::File& chosen)
                {
                    if (auto* component = safe.getComponent())
                        component->startExport (chosen, source, extension, family, choice);
                });
}

void MainComponent::launchSaveDialog (const juce::String& title, const juce::File& proposed, const juce::String& pattern,
                                      std::function<void (const juce::File&)> chosen)
{
    launchFileDialog (title, proposed, pattern,
                      juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                          | juce::FileBrowserComponent::warnAboutOverwriting,
                      [chosen = std::move (chosen)] (const juce::FileChooser& chooser) { chosen (chooser.getResult()); });
}

void MainComponent::startExport (const juce::File& chosen, const juce::String& sourcePath, const juce::String& extension,
                                 const juce::String& family, evenset::OutputFormat choice)
{
    if (chosen == juce::File() || ! isReadyToExport (*this, sourcePath))
        return;

    // The name chosen in the dialog is not the one that came back: written, the export
    // would go under another name.
    if (evenset::dialogLostTheName (chosen))
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Evenset",
                                                evenset::tr ("Evenset can't write a file under this name. Pick "
                                                             "another name."));
        return;
    }

    auto target = chosen;
    if (! target.hasFileExtension (family))
        target = target.withFileExtension (extension);

    if (target.getFullPathName().equalsIgnoreCase (sourcePath))
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Evenset",
                                                evenset::tr ("Pick another name: Evenset never overwrites the "
                                                             "original recording."));
        return;
    }

    // The dialog asked about the name as it was typed. A name given its extension here
    // may be that of another file, which is not replaced without asking.
    if (target != chosen && target.existsAsFile())
    {
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::WarningIcon)
                                          .withTitle ("Evenset")
                                          .withMessage (evenset::tr ("%1 already exists. Do you want to replace it?",
                                                                     target.getFileName()))
                                          .withButton (evenset::tr ("Replace"))
                                          .withButton (evenset::tr ("Cancel")),
                                      [safe = juce::Component::SafePointer<MainComponent> (this), target, sourcePath,
                                       choice] (int button)
                                      {
                                          auto* component = safe.getComponent();
                                          if (button == 1 && component != nullptr
                                              && isReadyToExport (*component, sourcePath))
                                              component->runExport (target, choice);
                                      });
        return;
    }

    runExport (target, choice);
}

void MainComponent::runExport (const juce::File& target, evenset::OutputFormat choice)
{
    stopJob();
    player->stop();
    state = State::exporting;
    jobFileName = target.getFileName();
    busyOverlay.show (evenset::tr ("EXPORTING THE LEVELED SET"),
                      jobFileName + juce::String::fromUTF8 ("  \xc2\xb7  ")
                          + evenset::resolveOutputSpec (*currentAnalysis, choice).describe());
    progress = 0.0;
    exportedFile = juce::File();
    updateControls();
    repaint();

    job.start ([this] (double fraction) { return jobProgress (fraction); },
               [safe = juce::Component::SafePointer<MainComponent> (this), target, choice, analysis = currentAnalysis,
                jobPlan = plan] (const evenset::JobThread::Progress& progress)
               { exportJob (safe, target, choice, analysis, jobPlan, progress); });
}

void MainComponent::exportJob (juce::Component::SafePointer<MainComponent> safe, juce::File target,
                               evenset::OutputFormat choice, std::shared_ptr<const evenset::Analysis> analysis,
                               std::shared_ptr<const evenset::Plan> jobPlan, const evenset::JobThread::Progress& progress)
{
    // The result travels through the safe pointer.
    auto result = evenset::exportLeveled (*analysis, *jobPlan, target, progress, choice);

    juce::MessageManager::callAsync ([safe, result = std::move (result), target = std::move (target)]
                                     { exportDone (safe, result, target); });
}

void MainComponent::exportDone (juce::Component::SafePointer<MainComponent> safe, juce::String result, juce::File target)
{
    if (auto* component = safe.getComponent())
        component->exportFinished (result, target);
}

void MainComponent::exportFinished (const juce::String& result, const juce::File& target)
{
    if (state != State::exporting)
        return;

    state = State::ready;

    if (result.isEmpty())
        exportedFile = target;
    else if (result != "Cancelled.")
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, evenset::tr ("Export failed"),
                                                result);

    updateControls();
    resized();
    repaint();
}

juce::PopupMenu MainComponent::makeFormatMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader (evenset::tr ("EXPORT FORMAT"));

    // Each item's id is its format plus one.
    menu.addItem (evenset::asOriginalFormat + 1,
                  currentAnalysis != nullptr
                      ? evenset::tr ("As the original (%1)",
                                     evenset::resolveOutputSpec (*currentAnalysis, evenset::asOriginalFormat).describe())
                      : evenset::tr ("As the original"),
                  true, outputFormat == evenset::asOriginalFormat);

    for (auto choice : { evenset::wavFormat, evenset::aiffFormat, evenset::flacFormat })
        menu.addItem (choice + 1, formatMenuItemText (choice), true, outputFormat == choice);

    const bool encoder = evenset::isMp3EncoderAvailable();
    auto mp3 = juce::String::fromUTF8 ("MP3 \xc2\xb7 320 kb/s  (")
               + evenset::tr ("ceiling %1 dBTP", evenset::formatDb (evenset::mp3CeilingDb, 1)) + ")";
    if (! encoder)
        mp3 += "  " + evenset::tr ("(the encoder is missing)");

    menu.addItem (evenset::mp3Format + 1, mp3, encoder, outputFormat == evenset::mp3Format);
    return menu;
}

void MainComponent::showFormatMenu()
{
    makeFormatMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&formatButton),
                                    [safe = juce::Component::SafePointer<MainComponent> (this)] (int id)
                                    {
                                        if (auto* component = safe.getComponent(); component != nullptr && id > 0)
                                            component->setOutputFormat (id - 1);
                                    });
}

juce::String MainComponent::formatMenuItemText (evenset::OutputFormat choice) const
{
    if (currentAnalysis != nullptr)
        return evenset::resolveOutputSpec (*currentAnalysis, choice).describe();

    return evenset::outputFormatName (choice);
}

void MainComponent::setOutputFormat (evenset::OutputFormat choice)
{
    if (choice < evenset::asOriginalFormat || choice > evenset::lastOutputFormat
        || (choice == evenset::mp3Format && ! evenset::isMp3EncoderAvailable()))
        return;

    const auto old = outputFormat;
    outputFormat = choice;
    saveSettings();
    updateFormatButton();

    // MP3 holds the plan's ceiling below -1 dBTP by the encoder's allowance: what is
    // heard and written changes.
    if ((old == evenset::mp3Format) != (choice == evenset::mp3Format))
        requestPlan();

    repaint();
}

void MainComponent::updateFormatButton()
{
    // The application typeface has no small down-pointing triangle (U+25BE); its
    // full-size one (U+25BC) stands in.
    formatButton.setButtonText (evenset::outputFormatName (outputFormat) + juce::String::fromUTF8 (" \xe2\x96\xbc"));
    formatButton.setTooltip (evenset::tr ("The file format of the export: the same as the original, or WAV, AIFF, "
                                          "FLAC or MP3 (320 kb/s; MP3 exports level to -1 dBTP at most)"));
}
