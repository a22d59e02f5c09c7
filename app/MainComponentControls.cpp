// MainComponent: the knobs and buttons, the keyboard shortcuts, the 33 ms timer, and
// updateControls, the one place that derives every control's value and state.
#include "app/MainComponent.h"

#include "app/look/ValueFormatting.h"
#include "engine/TextLookup.h"

#include <algorithm>
#include <cmath>
#include <utility>

juce::String MainComponent::targetValueText (double v)
{
    return evenset::formatDb ((float) v, 1) + " LUFS";
}

juce::String MainComponent::amountValueText (double v)
{
    return juce::String (juce::roundToInt (v)) + " %";
}

juce::String MainComponent::rangeValueText (double v)
{
    return juce::String::fromUTF8 ("\xc2\xb1") + juce::String (v, 1) + " dB";
}

juce::String MainComponent::limitValueText (double v)
{
    return v < 0.05 ? evenset::tr ("OFF") : evenset::tr ("max %1 dB", juce::String (v, 1));
}

juce::String MainComponent::ceilingValueText (double v)
{
    return evenset::formatDb ((float) v, 1) + " dBTP";
}

juce::String MainComponent::fadeValueText (double v)
{
    return v < 0.5 ? evenset::tr ("OFF") : evenset::tr ("%1 s", juce::String (juce::roundToInt (v)));
}

namespace
{
// A part without any track level (silence) gives its plan no automatic target to keep.
bool hasAutomaticTarget (const evenset::Plan& plan)
{
    return std::any_of (plan.trackLevel.begin(), plan.trackLevel.end(), [] (float level) { return ! std::isnan (level); });
}
} // namespace

void MainComponent::knobMoved (Knob& knob)
{
    // Turning TARGET by hand switches the automatic target off.
    if (&knob == &targetKnob)
        settings.autoTarget = false;

    knobsChanged();
}

void MainComponent::knobsChanged()
{
    settings.targetLufs = (float) targetKnob.getValue();
    settings.amount = (float) (amountKnob.slider.getValue() / 100.0);
    settings.rangeDb = (float) rangeKnob.slider.getValue();
    settings.ceilingDb = (float) ceilingKnob.slider.getValue();
    settings.limitDb = (float) limitKnob.slider.getValue();
    settings.fadeInSeconds = (float) fadeInKnob.slider.getValue();
    settings.fadeOutSeconds = (float) fadeOutKnob.slider.getValue();

    autoButton.setToggleState (settings.autoTarget, juce::dontSendNotification);
    saveSettings();
    requestPlan();
}

void MainComponent::autoClicked()
{
    settings.autoTarget = autoButton.getToggleState();
    knobsChanged();
}

void MainComponent::rideClicked (int index)
{
    // The button its radio group has just switched off does nothing.
    if (! rideStyleButtons[index].getToggleState())
        return;

    settings.ride = index;
    knobsChanged();
}

void MainComponent::togglePlay()
{
    if (state != State::ready)
        return;

    if (player->transport.isPlaying())
    {
        player->transport.stop();
        return;
    }

    // Copied over since it was loaded, the file would play another recording's sound
    // under this one's plan; renamed over, it is no longer the file the window shows. On
    // a share that does not answer now it plays what the reading gets (silence until the
    // share is back), and the look's answer, once it comes, still closes a changed one.
    if (currentAnalysis != nullptr)
    {
        auto lookup = lookUpFileIdentity (currentAnalysis->file);
        if (! lookup->waitFor (playLookupWaitMs))
        {
            playLookup = std::move (lookup);
            playLookupFor = currentAnalysis;
        }
        else if (lookup->result() != currentAnalysis->fileIdentity)
        {
            closeChangedRecording (currentAnalysis->file);
            return;
        }
    }

    outputMeter.resetPeak();
    player->play();
}

void MainComponent::setLeveledHeard (bool leveled)
{
    leveledHeard = leveled;
    player->leveled = leveled;
    rideView.setLeveledHeard (leveled);
    outputMeter.setLeveledHeard (leveled);

    if (plan != nullptr)
        outputMeter.setWholeSet (leveled ? plan->loudnessAfter : plan->loudnessBefore,
                                 leveled ? plan->truePeakAfter : plan->truePeakBefore, plan->targetLufs,
                                 settings.ceilingDb);
    else
        outputMeter.clearWholeSet();

    originalButton.setToggleState (! leveled, juce::dontSendNotification);
    leveledButton.setToggleState (leveled, juce::dontSendNotification);
}

void MainComponent::setViewMode (int mode)
{
    rideView.setMode (mode);
    rideButton.setToggleState (mode == RideView::rideMode, juce::dontSendNotification);
    compareButton.setToggleState (mode == RideView::compareMode, juce::dontSendNotification);

    if (settingsFile != nullptr)
        settingsFile->setValue (evenset::settingKeys::view.name, mode == RideView::compareMode ? "compare" : "ride");
}

void MainComponent::updateControls()
{
    // TARGET holds the exact value, even one beyond its travel: switching AUTO off then
    // keeps the automatic target as it is, and the leveling does not change.
    if (! settings.autoTarget)
        targetKnob.setValue (settings.targetLufs);
    else if (plan != nullptr && hasAutomaticTarget (*plan))
        targetKnob.setValue (plan->autoTargetLufs);

    amountKnob.slider.setValue (settings.amount * 100.0, juce::dontSendNotification);
    rangeKnob.slider.setValue (settings.rangeDb, juce::dontSendNotification);
    ceilingKnob.slider.setValue (settings.ceilingDb, juce::dontSendNotification);
    limitKnob.slider.setValue (settings.limitDb, juce::dontSendNotification);
    fadeInKnob.slider.setValue (settings.fadeInSeconds, juce::dontSendNotification);
    fadeOutKnob.slider.setValue (settings.fadeOutSeconds, juce::dontSendNotification);

    autoButton.setToggleState (settings.autoTarget, juce::dontSendNotification);
    rideStyleButtons[juce::jlimit (evenset::PlanSettings::smoothRide, evenset::PlanSettings::tightRide, settings.ride)]
        .setToggleState (true, juce::dontSendNotification);
    targetKnob.repaint();

    const bool ready = state == State::ready;
    const bool exporting = state == State::exporting;
    const bool current = currentAnalysis != nullptr;
    const bool original = originalAnalysis != nullptr;

    playButton.setEnabled (ready);
    exportButton.setEnabled (ready && plan != nullptr && (cutMode || (current && plan->length == currentAnalysis->length)));
    openButton.setEnabled (! exporting);
    formatButton.setEnabled (! exporting);

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &targetKnob, &amountKnob, &rangeKnob, &limitKnob, &ceilingKnob, &fadeInKnob, &fadeOutKnob, &autoButton,
             &rideStyleButtons[0], &rideStyleButtons[1], &rideStyleButtons[2] })
        c->setEnabled (! exporting);

    const bool busy = state == State::measuring || exporting;
    if (busyOverlay.isVisible() != busy)
    {
        busyOverlay.setVisible (busy);
        if (busy)
            busyOverlay.toFront (false);
    }

    const bool saved = ready && exportedFile != juce::File() && exportedFile.existsAsFile();
    if (revealButton.isVisible() != saved)
    {
        revealButton.setVisible (saved);
        repaint (getSavedLineArea()); // the saved line goes with the button
    }
    outputMeter.setVisible (current);
    rideButton.setVisible (current);
    compareButton.setVisible (current);
    cutButton.setEnabled (ready);
    cutButton.setVisible (current && original);
    rideView.setEnabled (ready);
    rideView.setVisible (current && ! cutMode);
    cutView.setVisible (current && cutMode);
    originalButton.setEnabled (ready && ! cutMode);
    leveledButton.setEnabled (ready && ! cutMode);
}

void MainComponent::seekTo (double seconds)
{
    // The transport counts in the output's samples and moves nothing before it has an
    // output rate; its length is then 0 and every seek lands on 0.
    auto& transport = player->transport;
    const auto end = transport.getLengthInSeconds();
    const auto target = seconds < 0.0 ? 0.0 : std::min (end, seconds);

    transport.setPosition (target);

    if (cutMode)
        cutView.setPlayhead (target);
    else
        rideView.setPlayhead (target);

    repaint (getTransportArea());
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const auto mods = key.getModifiers();

    if (mods.isCtrlDown() && (code == 'O' || code == 'o'))
    {
        showOpenDialog();
        return true;
    }

    if (mods.isCtrlDown() && (code == 'E' || code == 'e'))
    {
        exportClicked();
        return true;
    }

    if (state != State::ready)
        return false;

    const auto upper = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code);

    if (code == juce::KeyPress::spaceKey)
    {
        if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
            return false;
        togglePlay();
        return true;
    }

    if (upper == 'A')
    {
        setLeveledHeard (false);
        return true;
    }

    if (upper == 'B' && ! cutMode)
    {
        setLeveledHeard (true);
        return true;
    }

    if (upper == 'I' && cutMode)
    {
        cutView.setStartToPlayhead();
        return true;
    }

    if (upper == 'O' && cutMode)
    {
        cutView.setEndToPlayhead();
        return true;
    }

    const auto position = player->transport.getCurrentPosition();
    const double step = mods.isShiftDown() ? 60.0 : 10.0;

    if (code == juce::KeyPress::homeKey)
    {
        seekTo (0.0);
        return true;
    }

    if (code == juce::KeyPress::leftKey)
    {
        seekTo (position - step);
        return true;
    }

    if (code == juce::KeyPress::rightKey)
    {
        seekTo (position + step);
        return true;
    }

    return false;
}

void MainComponent::timerCallback()
{
    if (playLookup != nullptr && playLookup->ended())
    {
        const auto lookup = std::exchange (playLookup, nullptr);
        const auto playedFor = std::exchange (playLookupFor, nullptr);
        if (playedFor == currentAnalysis && lookup->result() != playedFor->fileIdentity)
        {
            closeChangedRecording (playedFor->file);
            return;
        }
    }

    if (state == State::measuring || state == State::exporting)
    {
        busyOverlay.setProgress (progress.load());
        return;
    }

    if (currentAnalysis == nullptr)
        return;

    auto& transport = player->transport;

    if (transport.isPlaying() && transport.hasStreamFinished())
        transport.stop();

    const auto levels = player->getLevels();
    outputMeter.setLevels (levels.peakLeftDb, levels.peakRightDb, levels.momentaryLufs, levels.shortTermLufs);

    const bool playing = transport.isPlaying();
    if (playing != playButton.isPlaying)
    {
        playButton.isPlaying = playing;
        playButton.repaint();
    }

    if (playing)
    {
        const auto position = transport.getCurrentPosition();

        if (cutMode)
            cutView.setPlayhead (position);
        else
            rideView.setPlayhead (position);

        // Only the play position changes while playing; the rest of the transport card
        // and its buttons stay as they are.
        repaint (getPlayPositionArea());
    }
}
