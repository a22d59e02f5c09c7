#pragma once

#include "app/FileIdentityLookup.h"
#include "app/JobThread.h"
#include "app/SettingKeys.h"
#include "app/SettingsFile.h"
#include "app/UpdateCheck.h"
#include "app/look/EvensetLookAndFeel.h"
#include "app/look/Logo.h"
#include "app/look/Skin.h"
#include "app/views/BusyOverlay.h"
#include "app/views/CutView.h"
#include "app/views/Knob.h"
#include "app/views/MiniKnob.h"
#include "app/views/OutputMeter.h"
#include "app/views/PlayButton.h"
#include "app/views/RideView.h"
#include "app/views/UpdateNotice.h"
#include "engine/Analysis.h"
#include "engine/OutputSpec.h"
#include "engine/Plan.h"
#include "engine/PlanMemory.h"
#include "engine/Player.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>

// The only content of the main window: every view and control, the settings file, the
// player, the plan thread, the one background job and the state that ties them
// together.
//
// One class, defined across files by concern:
//   MainComponent.cpp              members, construction and destruction
//   MainComponentSettings.cpp      the settings file: skin and language at start, knobs, format, view
//   MainComponentPlans.cpp         the plan thread and the plans it delivers
//   MainComponentOpening.cpp       opening, drag and drop, the measuring job
//   MainComponentCutting.cpp       cut mode, cutting, the view buttons, seeking
//   MainComponentControls.cpp      knobs, buttons, keys, the 33 ms timer, updateControls
//   MainComponentTexts.cpp         captions, tooltips and skin colours of the children
//   MainComponentLayout.cpp        the areas and resized
//   MainComponentPainting.cpp      paint and the RESULT panel
//   MainComponentExport.cpp        export and the format menu
//   MainComponentSettingsMenu.cpp  the settings menu, skins, languages, SHOW IN FOLDER
//   MainComponentUpdates.cpp       the update check at start and on request
//
// Everything runs on the message thread except the job (analysisJob, exportJob and
// their progress functions) and PlanWorker::run. The state and the operations are
// public: tests drive the component through its own operations and read its state.
class MainComponent : public juce::Component,
                      public juce::FileDragAndDropTarget,
                      public juce::Timer
{
public:
    enum class State
    {
        empty = 0,     // nothing loaded, nothing running
        measuring = 1, // the analysis job runs behind the busy overlay
        ready = 2,     // a recording, or a cut part of it, is measured
        exporting = 3  // the export job runs behind the busy overlay
    };

    // Builds plans away from the message thread: one pending request, replaced by a
    // newer one that arrives before it is taken.
    class PlanWorker : public juce::Thread,
                       private juce::Timer
    {
    public:
        explicit PlanWorker (MainComponent& owner);
        ~PlanWorker() override;

        // Replaces the pending request and wakes the thread; called on the message
        // thread. summary: the waveform summary of the analysis, for the ride view's sums
        // under each plan (made here when it is missing).
        void request (std::shared_ptr<const evenset::Analysis> analysis, evenset::PlanSettings settings,
                      int32_t generation, std::shared_ptr<const WaveformSummary> summary = nullptr);

        void run() override;

        // How long a request must stand with no newer one before the build in progress
        // gives way to it. While a knob turns, requests come faster than this and every
        // build finishes, so the views follow the knob; once it stops, its last position
        // waits for no more than its own build.
        static constexpr int settleMs = 30;

        juce::Component::SafePointer<MainComponent> owner;
        juce::CriticalSection lock;
        std::shared_ptr<const evenset::Analysis> pendingAnalysis;
        std::shared_ptr<const WaveformSummary> pendingSummary;
        evenset::PlanSettings pendingSettings;
        int32_t pendingGeneration = 0;

        // True once a request has stood settleMs behind the one being built (or the
        // worker is going away): the build in progress is no longer wanted and stops
        // early. Cleared as the next request is taken.
        std::atomic<bool> superseded { false };

        // The limiter curves of plans that nobody holds any more, which the next builds
        // fill instead of fresh memory; freed once no request has come for
        // keepCurvesMs, when the player has let go of the plans it kept.
        const std::shared_ptr<evenset::PlanMemory> memory;
        static constexpr int keepCurvesMs = 5000;
        bool builtSinceIdle = false; // the plan thread's own

        // What a build calls; tests put a slower or counting builder here before the
        // first request. A build that returns nothing posts nothing.
        std::function<std::shared_ptr<const evenset::Plan> (const evenset::Analysis&, evenset::PlanSettings)> build;

    private:
        // A request has stood settleMs: stop the build in progress if it is still waiting.
        void timerCallback() override;

        JUCE_DECLARE_NON_COPYABLE (PlanWorker)
    };

    // audioOutput false builds the player without opening an audio device (tests).
    explicit MainComponent (bool audioOutput = true);
    ~MainComponent() override;

    //==================================================================== framework
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void timerCallback() override;

    //==================================================================== opening, measuring, cutting
    void openFile (const juce::File& file);
    // Stops the job and lets go of the loaded recording, its plan and cut mode, the
    // exported file and the message.
    void unloadRecording();
    // Lets go of the recording as unloadRecording does and ends with nothing loaded and
    // the message under the drop zone; what the stopped job still posts is dropped.
    void closeRecording (const juce::String& why);
    // Closes a recording whose file is no longer the one measured, and says so.
    void closeChangedRecording (const juce::File& file);
    // A recording chosen or named by a name this program cannot open it by (its bytes are
    // not UTF-8): the window ends as after a measurement that could not read the file.
    // Ignored while exporting.
    void reportUnreadableFile();
    void showOpenDialog();
    // Shows a file dialog (open or save) and calls closed with it once it closes. Until
    // then the window ignores keys and clicks, as it would behind a modal dialog: on
    // Linux the platform's dialog is a program of its own that holds nothing of the
    // window's input.
    void launchFileDialog (const juce::String& title, const juce::File& start, const juce::String& pattern, int flags,
                           std::function<void (const juce::FileChooser&)> closed);
    // Ends the open or save dialog, when one is open, without an answer: its process
    // ends, and the window takes keys and clicks again.
    void closeFileDialog();
    void openDialogClosed (const juce::FileChooser& chooser);
    void startAnalysis (const juce::File& file, evenset::PartRange range);
    // Cancels the running job and waits for it to end, up to stopJobTimeoutMs: a job
    // stuck in a system call is let go of (it then reaches nothing of this component).
    void stopJob();
    // Runs on the job thread; progress stands for jobProgress while the job is this
    // component's.
    static void analysisJob (juce::File file, evenset::PartRange range, int32_t jobGeneration,
                             juce::Component::SafePointer<MainComponent> safe,
                             const evenset::JobThread::Progress& progress,
                             std::shared_ptr<juce::WaitableEvent> firstPaint);
    // The running job's progress, from its thread; false once CANCEL asked it to stop.
    bool jobProgress (double fraction);

    // How long stopping a job (another file opened, the window closed) waits for it.
    static constexpr int stopJobTimeoutMs = 1000;
    // Signalled at the end of the first paint. A measurement asked for while the window is
    // shown but not yet painted (a recording named at launch) waits for it, up to 2 s, so
    // that its workers leave the processor to that paint. Shared with the job, which may
    // outlive the component.
    const std::shared_ptr<juce::WaitableEvent> paintedOnce = std::make_shared<juce::WaitableEvent> (true);
    static void analysisDone (juce::Component::SafePointer<MainComponent> safe,
                              std::shared_ptr<const evenset::Analysis> analysis,
                              std::shared_ptr<const WaveformSummary> summary, juce::String error,
                              int32_t jobGeneration);
    // summary: the waveform summary of the analysis, made on the job thread (the views
    // make it themselves when it is missing).
    void analysisFinished (std::shared_ptr<const evenset::Analysis> analysis, const juce::String& error,
                           int32_t jobGeneration, std::shared_ptr<const WaveformSummary> summary = nullptr);
    void cancelJob();
    bool isCutPending() const;
    void applyCut();
    void resetCut();
    void setCutMode (bool on);
    void viewButtonClicked (int view);
    void seekFromCutView (double seconds);
    void seekFromRideView (double seconds);

    //==================================================================== settings
    static void applyStartupSettings();
    void loadSettings();
    void saveSettings();
    // The knob settings as "Reset the knobs" sets them.
    void resetKnobs();
    // One value stored and saved at once (nothing without a settings file).
    void storeSetting (const evenset::SettingKey& key, const juce::var& value);
    // Whether automatic update checks are on (the default) in the settings file.
    bool automaticChecksOn() const;

    //==================================================================== plans
    void requestPlan();
    static void planDone (juce::Component::SafePointer<MainComponent> safe, std::shared_ptr<const evenset::Plan> plan,
                          std::shared_ptr<const GainedBlockSums::GroupSums> groups, int32_t planGeneration);
    // groups: the ride view's sums under the plan, made on the plan thread (the view
    // works them out itself when they are missing).
    void planReady (std::shared_ptr<const evenset::Plan> newPlan, int32_t planGeneration,
                    std::shared_ptr<const GainedBlockSums::GroupSums> groups = nullptr);

    //==================================================================== export and format menu
    void exportClicked();
    // Shows the save dialog with a title, the proposed file and a pattern, and calls
    // back with the chosen file (none when the dialog was cancelled). saveDialog is
    // launchSaveDialog in the program; tests answer with a file of their own.
    using SaveDialog = std::function<void (const juce::String& title, const juce::File& proposed,
                                           const juce::String& pattern, std::function<void (const juce::File&)> chosen)>;
    void launchSaveDialog (const juce::String& title, const juce::File& proposed, const juce::String& pattern,
                           std::function<void (const juce::File&)> chosen);
    void startExport (const juce::File& chosen, const juce::String& sourcePath, const juce::String& extension,
                      const juce::String& family, evenset::OutputFormat choice);
    void runExport (const juce::File& target, evenset::OutputFormat choice);
    static void exportJob (juce::Component::SafePointer<MainComponent> safe, juce::File target,
                           evenset::OutputFormat choice, std::shared_ptr<const evenset::Analysis> analysis,
                           std::shared_ptr<const evenset::Plan> jobPlan, const evenset::JobThread::Progress& progress);
    static void exportDone (juce::Component::SafePointer<MainComponent> safe, juce::String result, juce::File target);
    void exportFinished (const juce::String& result, const juce::File& target);
    void showFormatMenu();
    juce::PopupMenu makeFormatMenu() const;
    juce::String formatMenuItemText (evenset::OutputFormat choice) const;
    void setOutputFormat (evenset::OutputFormat choice);
    void updateFormatButton();

    //==================================================================== controls, keys, timer
    void knobMoved (Knob& knob);
    void knobsChanged();
    void autoClicked();
    void rideClicked (int index);
    void togglePlay();
    void setLeveledHeard (bool leveled);
    void setViewMode (int mode);
    void updateControls();
    void seekTo (double seconds);

    static juce::String targetValueText (double v);
    static juce::String amountValueText (double v);
    static juce::String rangeValueText (double v);
    static juce::String limitValueText (double v);
    static juce::String ceilingValueText (double v);
    static juce::String fadeValueText (double v);

    //==================================================================== settings menu, skins, languages
    juce::PopupMenu makeSettingsMenu() const;
    void showSettingsMenu();
    void settingsMenuItemChosen (int id);
    void showAudioOutputDialog();
    void setSkin (int skin);
    void applySkin();
    void setLanguage (int language);
    void applyTexts();
    void setTextAndTooltip (juce::Button& button, const char* caption, const char* tooltip);
    void revealExportedFile();

    //==================================================================== update check
    void scheduleAutomaticUpdateCheck();
    void checkForUpdates (bool manual);
    void updateCheckFinished (bool ok, const evenset::updates::Release& release, bool manual);
    void setSkippedVersion (const evenset::updates::Release& release);

    // How long after construction a due automatic check starts.
    static constexpr int automaticUpdateCheckDelayMs = 3000;

    //==================================================================== layout and painting
    juce::Rectangle<int> getHeaderArea() const;
    juce::Rectangle<int> getBottomArea() const;
    juce::Rectangle<int> getResultArea() const;
    juce::Rectangle<int> getTransportArea() const;
    // The same areas for a component of the given bounds.
    static juce::Rectangle<int> bottomAreaOf (juce::Rectangle<int> bounds);
    static juce::Rectangle<int> resultAreaOf (juce::Rectangle<int> bounds);
    static juce::Rectangle<int> transportAreaOf (juce::Rectangle<int> bounds);
    // The knob card: the bottom area left of the RESULT panel.
    static juce::Rectangle<int> knobCardAreaOf (juce::Rectangle<int> bounds);
    // The play position's readout in the transport card, all the timer repaints there.
    juce::Rectangle<int> getPlayPositionArea() const;
    // The recording's length, right of the play position.
    juce::Rectangle<int> getTotalTimeArea() const;
    // The saved line between the A/B buttons and SHOW IN FOLDER.
    juce::Rectangle<int> getSavedLineArea() const;
    juce::Rectangle<int> getMainArea() const;
    juce::Rectangle<int> getMeterArea() const;
    juce::Rectangle<int> getViewStripArea() const;
    juce::Rectangle<int> getViewArea() const;
    void paintResult (juce::Graphics& g, juce::Rectangle<int> area);

    //==================================================================== members, in construction order
    // Its construction applies the stored skin and language before anything is built.
    struct StartupSettings
    {
        StartupSettings() { MainComponent::applyStartupSettings(); }
    };

    StartupSettings startupSettings;
    // The backdrop of the first paint, at the opening size in the stored skin, and the
    // logo, made on threads of their own while the rest of the window is built and shown.
    static constexpr int openingWidth = 1180, openingHeight = 780;
    const int openingSkin = evenset::getSkin();
    std::future<juce::Image> openingBackdrop =
        std::async (std::launch::async, [] { return paintBackdropBase ({ 0, 0, openingWidth, openingHeight }); });
    std::future<juce::Image> openingLogo = std::async (std::launch::async, [] { return evenset::getLogoImage(); });
    EvensetLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow { this, 600 };
    std::unique_ptr<evenset::SettingsFile> settingsFile;
    std::unique_ptr<Player> player;
    std::unique_ptr<PlanWorker> planWorker;
    std::shared_ptr<const evenset::Analysis> currentAnalysis;
    std::shared_ptr<const evenset::Plan> plan;
    evenset::PlanSettings settings;
    int32_t generation = 0;
    State state = State::empty;
    juce::String message;
    juce::String jobFileName;
    std::atomic<double> progress { 0.0 };
    std::atomic<bool> cancelRequested { false };
    evenset::JobThread job;
    bool dragHover = false;
    juce::File exportedFile;
    std::unique_ptr<juce::FileChooser> fileChooser;

    // Held in the modal state while a file dialog is open: the window's keys and clicks
    // go to it, and it takes them without doing anything. It has no size and shows
    // nothing.
    struct DialogGuard : public juce::Component
    {
        bool keyPressed (const juce::KeyPress&) override { return true; }
        void inputAttemptWhenModal() override {}
    };
    DialogGuard dialogGuard;
    SaveDialog saveDialog = [this] (const juce::String& title, const juce::File& proposed, const juce::String& pattern,
                                    std::function<void (const juce::File&)> chosen)
    { launchSaveDialog (title, proposed, pattern, std::move (chosen)); };
    RideView rideView;
    OutputMeter outputMeter;
    juce::TextButton rideButton { "RIDE" };
    juce::TextButton compareButton { "BEFORE / AFTER" };
    juce::TextButton cutButton { "CUT LEFT / RIGHT" };
    CutView cutView;
    std::shared_ptr<const evenset::Analysis> originalAnalysis;
    bool cutMode = false;
    bool exportPending = false;
    // PLAY looks at the recording's file before it plays, waiting this long for the answer
    // (a network share that stopped answering holds it). One that came too late is kept
    // with the recording it was for, and the timer takes it when it comes.
    static constexpr int playLookupWaitMs = 250;
    std::shared_ptr<FileIdentityLookup> playLookup;
    std::shared_ptr<const evenset::Analysis> playLookupFor;
    int32_t returnView = RideView::rideMode;
    Knob targetKnob { "TARGET", -24.0, -6.0, 0.1, -14.0, targetValueText };
    Knob amountKnob { "AMOUNT", 0.0, 100.0, 1.0, 100.0, amountValueText };
    Knob rangeKnob { "RANGE", 1.0, 12.0, 0.5, 6.0, rangeValueText };
    Knob limitKnob { "LIMIT", 0.0, 6.0, 0.1, 1.0, limitValueText };
    Knob ceilingKnob { "CEILING", -3.0, 0.0, 0.1, -0.1, ceilingValueText };
    MiniKnob fadeInKnob { "IN", 0.0, 60.0, 1.0, 0.0, fadeValueText };
    MiniKnob fadeOutKnob { "OUT", 0.0, 60.0, 1.0, 0.0, fadeValueText };
    juce::TextButton autoButton { "AUTO" };
    // One for each ride style, indexed by it.
    juce::TextButton rideStyleButtons[3] { juce::TextButton ("SMOOTH"), juce::TextButton ("NORMAL"),
                                           juce::TextButton ("TIGHT") };
    PlayButton playButton;
    juce::TextButton originalButton { "ORIGINAL" };
    juce::TextButton leveledButton { "LEVELED" };
    juce::TextButton exportButton { "EXPORT" };
    juce::TextButton openButton { "OPEN SET" };
    juce::TextButton settingsButton { "SETTINGS" };
    juce::TextButton formatButton;
    evenset::OutputFormat outputFormat = evenset::asOriginalFormat;
    UpdateNotice updateNotice;
    // Where update checks ask; tests point it at a server of their own.
    juce::String updateCheckAddress = evenset::updates::latestReleaseAddress().toString (false);

    // Starts the automatic update check when it is due after start-up: a timer of the
    // component's own, so that nothing is left waiting when the component goes first.
    struct DelayedUpdateCheck : public juce::Timer
    {
        explicit DelayedUpdateCheck (MainComponent& c) : owner (c) {}
        void timerCallback() override
        {
            stopTimer();
            owner.checkForUpdates (false);
        }
        MainComponent& owner;
    };
    DelayedUpdateCheck delayedUpdateCheck { *this };
    // The audio output dialog while it is open. It works on the player's device
    // manager, so it is closed before the player goes.
    juce::Component::SafePointer<juce::DialogWindow> audioOutputDialog;
    juce::TextButton revealButton { "SHOW IN FOLDER" };
    BusyOverlay busyOverlay;
    bool leveledHeard = true;

private:
    void addChildren();
    void wireChildren();

    // Everything painted that depends only on the size and the skin: the background,
    // the logo and title, and the three raised cards (their drop shadows are slow to
    // draw, and paint runs for every repaint under a child that is not opaque, such as
    // the busy overlay 30 times a second). Made again when either changes.
    const juce::Image& getBackdrop();

    // The backdrop's background, its shading and the three cards for a size and the
    // current skin: what getBackdrop paints but the logo and the title, which lie apart.
    static juce::Image paintBackdropBase (juce::Rectangle<int> bounds);

    juce::Image backdrop;
    int backdropSkin = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
