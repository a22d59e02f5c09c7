// MainComponent: opening a recording (dialog, drop, drop-zone click, command line) and
// measuring it, or a part of it, on the one job thread.
#include "app/MainComponent.h"

#include "app/DialogAnswers.h"
#include "app/FileDialogPattern.h"
#include "app/SettingsStore.h"
#include "app/look/ValueFormatting.h"
#include "engine/AnalysisJob.h"
#include "engine/RecordingReader.h"
#include "engine/TextLookup.h"

namespace
{
// A measurement of the whole file rather than of a part of it.
bool coversWholeFile (const evenset::Analysis& analysis)
{
    return analysis.start <= 0 && analysis.length >= analysis.fileLength;
}
} // namespace

void MainComponent::openFile (const juce::File& file)
{
    if (state == State::exporting)
        return;

    if (! (evenset::isSupportedAudioFile (file) && evenset::existsAsNonFolder (file)))
    {
        message = evenset::tr ("%1 isn't a WAV, AIFF, FLAC or MP3 file.", file.getFileName());
        repaint();
        return;
    }

    unloadRecording();
    startAnalysis (file, {});
}

void MainComponent::unloadRecording()
{
    stopJob();
    player->unload();
    playLookup = nullptr;
    playLookupFor = nullptr;
    currentAnalysis = nullptr;
    originalAnalysis = nullptr;
    plan = nullptr;
    rideView.setAnalysis (nullptr);

    if (cutMode)
    {
        cutMode = false;
        setViewMode (rideView.getMode());
    }

    exportedFile = juce::File();
    message.clear();
}

void MainComponent::closeRecording (const juce::String& why)
{
    unloadRecording();

    // What the stopped job may still post is dropped, as after any new start.
    ++generation;
    exportPending = false;
    state = State::empty;
    message = why;
    updateControls();
    resized();
    repaint();
}

void MainComponent::closeChangedRecording (const juce::File& file)
{
    closeRecording (evenset::tr ("%1 has changed since it was analysed. Load it again.", file.getFileName()));
}

void MainComponent::reportUnreadableFile()
{
    if (state != State::exporting)
        closeRecording (evenset::unreadableFileMessage());
}

void MainComponent::showOpenDialog()
{
    if (state == State::exporting)
        return;

    juce::File startFolder;
    if (settingsFile != nullptr)
        startFolder = juce::File::createFileWithoutCheckingPath (
            evenset::textSetting (*settingsFile, evenset::settingKeys::lastFolder));

    // Only a stored absolute path to an existing folder is used.
    if (! (juce::File::isAbsolutePath (startFolder.getFullPathName()) && startFolder.isDirectory()))
        startFolder = juce::File::getSpecialLocation (juce::File::userMusicDirectory);

    launchFileDialog (evenset::tr ("Open a recorded DJ set"), startFolder, evenset::audioFileWildcard(),
                      juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                      [this] (const juce::FileChooser& chooser) { openDialogClosed (chooser); });
}

void MainComponent::launchFileDialog (const juce::String& title, const juce::File& start, const juce::String& pattern,
                                      int flags, std::function<void (const juce::FileChooser&)> closed)
{
    // The guard goes modal first: the framework's own dialog, where it stands in for the
    // platform's, goes modal over it and takes its input as usual.
    dialogGuard.enterModalState (false);

    fileChooser = std::make_unique<juce::FileChooser> (
        title, start, evenset::dialogPattern (pattern, juce::FileChooser::isPlatformDialogAvailable()), true);

    // The dialog belongs to this component, which ends it before it goes: the callback
    // never outlives the component.
    fileChooser->launchAsync (flags,
                              [this, closed = std::move (closed)] (const juce::FileChooser& chooser)
                              {
                                  dialogGuard.exitModalState (0);
                                  closed (chooser);
                              });
}

void MainComponent::closeFileDialog()
{
    // The framework ends the dialog's process as the chooser goes.
    fileChooser = nullptr;
    dialogGuard.exitModalState (0);
}

void MainComponent::openDialogClosed (const juce::FileChooser& chooser)
{
    const auto file = chooser.getResult();

    if (file == juce::File())
        return;

    // The dialog lists only files that exist: one that the answer does not lead to was
    // chosen by a name the dialog could not give as it is.
    if (evenset::dialogLostTheName (file) || ! evenset::existsAsNonFolder (file))
        reportUnreadableFile();
    else
        openFile (file);
}

void MainComponent::mouseUp (const juce::MouseEvent& event)
{
    if (currentAnalysis != nullptr || state != State::empty)
        return;

    if (getMainArea().contains (event.getPosition()))
        showOpenDialog();
}

bool MainComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // A drop is input too, which an open file dialog holds off.
    if (state == State::exporting || dialogGuard.isCurrentlyModal (false))
        return false;

    for (const auto& path : files)
        if (evenset::isSupportedAudioFile (juce::File::createFileWithoutCheckingPath (path)))
            return true;

    return false;
}

void MainComponent::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void MainComponent::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void MainComponent::filesDropped (const juce::StringArray& files, int, int)
{
    dragHover = false;

    for (const auto& path : files)
    {
        const auto file = juce::File::createFileWithoutCheckingPath (path);

        if (evenset::isSupportedAudioFile (file))
        {
            openFile (file);
            break;
        }
    }
    repaint();
}

void MainComponent::startAnalysis (const juce::File& file, evenset::PartRange range)
{
    stopJob();
    ++generation;
    state = State::measuring;
    jobFileName = file.getFileName();

    if (range.length >= 0 && originalAnalysis != nullptr && originalAnalysis->sampleRate > 0.0)
    {
        const auto rate = originalAnalysis->sampleRate;
        const auto from = evenset::formatTime ((double) range.start / rate, true);
        const auto to = evenset::formatTime ((double) (range.start + range.length) / rate, true);
        busyOverlay.show (evenset::tr ("CUTTING THE SET"),
                          jobFileName + juce::String::fromUTF8 ("  \xc2\xb7  ") + evenset::tr ("keeping %1 to %2", from, to));
    }
    else
    {
        busyOverlay.show (evenset::tr ("LISTENING THROUGH THE SET"), jobFileName);
    }

    progress = 0.0;
    updateControls();
    repaint();

    // A recording named at launch waits for the window's first paint (see paintedOnce).
    auto firstPaint = isShowing() && ! paintedOnce->wait (0) ? paintedOnce : nullptr;
    job.start ([this] (double fraction) { return jobProgress (fraction); },
               [file, range, jobGeneration = generation, safe = juce::Component::SafePointer<MainComponent> (this),
                firstPaint = std::move (firstPaint)] (const evenset::JobThread::Progress& progress)
               { analysisJob (file, range, jobGeneration, safe, progress, firstPaint); });
}

void MainComponent::stopJob()
{
    if (job.joinable())
    {
        cancelRequested = true;
        job.joinWithin (stopJobTimeoutMs);
    }
    cancelRequested = false;
}

void MainComponent::analysisJob (juce::File file, evenset::PartRange range, int32_t jobGeneration,
                                 juce::Component::SafePointer<MainComponent> safe,
                                 const evenset::JobThread::Progress& progress,
                                 std::shared_ptr<juce::WaitableEvent> firstPaint)
{
    for (int waited = 0; firstPaint != nullptr && waited < 2000 && progress (0.0); waited += 20)
        if (firstPaint->wait (20))
            break;

    juce::String error;
    std::shared_ptr<const evenset::Analysis> analysis = evenset::analyse (file, error, progress, range);

    // The views' summary of the waveform reads every block of the part: made here, not on
    // the message thread, unless the job was asked to stop meanwhile.
    std::shared_ptr<const WaveformSummary> summary;
    if (analysis != nullptr && progress (1.0))
        summary = std::make_shared<const WaveformSummary> (analysis);

    juce::MessageManager::callAsync (
        [safe, analysis = std::move (analysis), summary = std::move (summary), error, jobGeneration]() mutable
        { analysisDone (safe, std::move (analysis), std::move (summary), error, jobGeneration); });
}

bool MainComponent::jobProgress (double fraction)
{
    progress = fraction;
    return ! cancelRequested;
}

void MainComponent::analysisDone (juce::Component::SafePointer<MainComponent> safe,
                                  std::shared_ptr<const evenset::Analysis> analysis,
                                  std::shared_ptr<const WaveformSummary> summary, juce::String error,
                                  int32_t jobGeneration)
{
    if (auto* component = safe.getComponent())
        component->analysisFinished (std::move (analysis), error, jobGeneration, std::move (summary));
}

void MainComponent::analysisFinished (std::shared_ptr<const evenset::Analysis> analysis, const juce::String& error,
                                      int32_t jobGeneration, std::shared_ptr<const WaveformSummary> summary)
{
    if (jobGeneration != generation)
        return;

    // A part measured from a file that is no longer the one the whole recording was
    // measured from would put two recordings together.
    if (analysis != nullptr && originalAnalysis != nullptr && analysis->fileIdentity != originalAnalysis->fileIdentity)
    {
        closeChangedRecording (analysis->file);
        return;
    }

    if (analysis != nullptr)
    {
        currentAnalysis = std::move (analysis);

        if (coversWholeFile (*currentAnalysis))
        {
            originalAnalysis = currentAnalysis;
            cutView.setAnalysis (originalAnalysis, summary);
        }

        cutView.setResetEnabled (! coversWholeFile (*currentAnalysis));
        plan = nullptr;

        if (cutMode)
        {
            // The view button may be on already (the click that asked for the cut
            // switched it on), and then the framework sends no click: its handler
            // is run here either way.
            cutMode = false;
            (returnView == RideView::compareMode ? compareButton : rideButton)
                .setToggleState (true, juce::dontSendNotification);
            viewButtonClicked (returnView);
            returnView = RideView::rideMode;
        }

        state = State::ready;

        // A recording that was measured but can't be opened for playing stays loaded;
        // the line says so once the drop zone shows again. One that has changed since
        // the measuring opened it (replaced while it was measured) is closed.
        if (! player->load (*currentAnalysis))
        {
            if (player->lastLoadFoundFileChanged())
            {
                closeChangedRecording (currentAnalysis->file);
                return;
            }
            message = evenset::tr ("Can't play this file.");
        }

        rideView.setAnalysis (currentAnalysis, summary);
        rideView.setLeveledHeard (leveledHeard);
        requestPlan();

        if (settingsFile != nullptr)
            settingsFile->setValue (evenset::settingKeys::lastFolder.name,
                                    currentAnalysis->file.getParentDirectory().getFullPathName());

        grabKeyboardFocus();
    }
    else
    {
        exportPending = false;
        state = currentAnalysis != nullptr ? State::ready : State::empty;

        if (error == "Cancelled.")
            message.clear();
        else
            message = error;
    }

    updateControls();
    resized();
    repaint();
}

void MainComponent::cancelJob()
{
    cancelRequested = true;
}
