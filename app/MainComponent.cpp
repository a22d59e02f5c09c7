// MainComponent: members, construction, the wiring of the children, destruction.
#include "app/MainComponent.h"

MainComponent::MainComponent (bool audioOutput)
{
    // Set on this component and as the default, so popups and windows with no look-and-feel of
    // their own use it too; the destructor undoes both.
    setLookAndFeel (&lookAndFeel);
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    setWantsKeyboardFocus (true);

    // audioOutput false keeps the player from opening an audio device. The plan thread is started
    // before any control can ask it for a plan.
    player = std::make_unique<Player> (audioOutput);
    planWorker = std::make_unique<PlanWorker> (*this);
    planWorker->startThread();

    addChildren();
    wireChildren();

    // Stored settings are read before texts, skin and controls are applied, so those steps start
    // from them.
    loadSettings();
    applyTexts();
    scheduleAutomaticUpdateCheck();
    applySkin();
    updateControls();
    // The opening size is the one openingBackdrop was painted for, in the stored skin.
    setSize (openingWidth, openingHeight);
    // The 33 ms timer, about 30 ticks a second.
    startTimer (33);
}

MainComponent::~MainComponent()
{
    stopTimer();

    // An open or save dialog is a process of its own: it is ended before anything else,
    // so that it never outlives the window it belongs to.
    closeFileDialog();
    // Waits at most stopJobTimeoutMs, 1000 ms; a job still stuck then is let go of and reaches
    // nothing of this component afterwards. The job ends before the plan worker and the player go.
    stopJob();
    planWorker = nullptr;
    // The dialog works on the player's device manager, so it goes before the player; a dialog
    // already closed leaves a null pointer, and deleting null does nothing.
    delete audioOutputDialog.getComponent();
    player = nullptr;

    // Changing the default look-and-feel makes the window rebuild and repaint itself at
    // once; this component, half taken apart, must not be painted then.
    setVisible (false);
    // The default must not keep pointing at lookAndFeel, a member destroyed with this component.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

void MainComponent::addChildren()
{
    // The views and view buttons start hidden, unlike the knobs and transport buttons below.
    addChildComponent (rideView);
    addChildComponent (outputMeter);
    addChildComponent (cutView);

    for (auto* button : { &rideButton, &compareButton, &cutButton })
        addChildComponent (button);

    for (auto* knob : { &targetKnob, &amountKnob, &rangeKnob, &limitKnob, &ceilingKnob })
        addAndMakeVisible (knob);

    addAndMakeVisible (fadeInKnob);
    addAndMakeVisible (fadeOutKnob);
    addAndMakeVisible (autoButton);

    for (auto& button : rideStyleButtons)
        addAndMakeVisible (button);

    playButton.setName ("Play");
    for (juce::Component* c : std::initializer_list<juce::Component*> { &playButton, &originalButton, &leveledButton,
                                                                         &exportButton, &openButton, &settingsButton,
                                                                         &formatButton })
        addAndMakeVisible (c);

    addChildComponent (updateNotice);
    addChildComponent (busyOverlay);
    addChildComponent (revealButton);
    addChildComponent (dialogGuard);

    // Keys always reach this component: no button takes the keyboard focus.
    for (juce::Button* button : std::initializer_list<juce::Button*> {
             &autoButton, &rideStyleButtons[0], &rideStyleButtons[1], &rideStyleButtons[2], &playButton,
             &originalButton, &leveledButton, &exportButton, &formatButton, &openButton, &settingsButton,
             &revealButton, &rideButton, &compareButton, &cutButton, &busyOverlay.cancelButton })
        button->setWantsKeyboardFocus (false);

    autoButton.setClickingTogglesState (true);

    // Radio group 1 allows one ride style at a time; groups 1, 2 and 3 differ so each set switches
    // apart from the others.
    for (auto& button : rideStyleButtons)
    {
        button.setClickingTogglesState (true);
        button.setRadioGroupId (1);
    }

    for (auto* button : { &originalButton, &leveledButton })
    {
        button->setClickingTogglesState (true);
        button->setRadioGroupId (2);
    }
    originalButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    leveledButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    // LEVELED starts on, as leveledHeard does; no notification is sent, and wireChildren has not
    // set any handler yet.
    leveledButton.setToggleState (true, juce::dontSendNotification);

    for (auto* button : { &rideButton, &compareButton, &cutButton })
    {
        button->setClickingTogglesState (true);
        button->setRadioGroupId (3);
    }
    rideButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    compareButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    cutButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    // RIDE starts on, matching returnView's starting value rideMode.
    rideButton.setToggleState (true, juce::dontSendNotification);
}

void MainComponent::wireChildren()
{
    // The children are members, so none of these outlives the component.
    cutView.onSeek = [this] (double seconds) { seekFromCutView (seconds); };
    cutView.onCut = [this] { applyCut(); };
    cutView.onReset = [this] { resetCut(); };
    // Only a click that leaves CUT on enters cut mode; when the button is off nothing happens
    // here.
    cutButton.onClick = [this]
    {
        if (cutButton.getToggleState())
            setCutMode (true);
    };
    rideButton.onClick = [this] { viewButtonClicked (RideView::rideMode); };
    compareButton.onClick = [this] { viewButtonClicked (RideView::compareMode); };
    rideView.onSeek = [this] (double seconds) { seekFromRideView (seconds); };
    fadeInKnob.onChange = [this] { knobsChanged(); };
    fadeOutKnob.onChange = [this] { knobsChanged(); };

    for (auto* knob : { &targetKnob, &amountKnob, &rangeKnob, &limitKnob, &ceilingKnob })
        knob->onChange = [this, knob] { knobMoved (*knob); };

    autoButton.onClick = [this] { autoClicked(); };

    for (int i = 0; i < 3; ++i)
        rideStyleButtons[i].onClick = [this, i] { rideClicked (i); };

    playButton.onClick = [this] { togglePlay(); };
    // As with CUT, only the button that ends up on acts, choosing what is heard.
    originalButton.onClick = [this]
    {
        if (originalButton.getToggleState())
            setLeveledHeard (false);
    };
    leveledButton.onClick = [this]
    {
        if (leveledButton.getToggleState())
            setLeveledHeard (true);
    };
    exportButton.onClick = [this] { exportClicked(); };
    formatButton.onClick = [this] { showFormatMenu(); };
    openButton.onClick = [this] { showOpenDialog(); };
    settingsButton.onClick = [this] { showSettingsMenu(); };
    busyOverlay.cancelButton.onClick = [this] { cancelJob(); };
    revealButton.onClick = [this] { revealExportedFile(); };
}
