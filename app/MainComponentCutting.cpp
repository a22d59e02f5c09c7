// MainComponent: cut mode, where the whole recording plays unleveled in the cut view and
// two handles choose the part to keep; applying and resetting the cut; the view
// buttons; seeking from either view.
#include "app/MainComponent.h"

#include <cmath>

namespace
{
// Seconds become a sample index at the recording's rate: 1.5 s at 44100 Hz gives 66150.
int64_t roundToSample (double seconds, double rate)
{
    // Halves round away from zero.
    return (int64_t) std::llround (seconds * rate);
}
} // namespace

// A cut is pending only in cut mode, when either handle sits more than 50 ms from the bounds of
// the part now measured. Those bounds are converted to seconds at the original's rate. Example: a
// part starting at sample 88200 at 44100 Hz starts at 2.0 s, so a handle at 2.04 s is not pending.
bool MainComponent::isCutPending() const
{
    if (! cutMode || currentAnalysis == nullptr || originalAnalysis == nullptr)
        return false;

    const auto rate = originalAnalysis->sampleRate;
    const auto start = (double) currentAnalysis->start / rate;
    const auto end = (double) (currentAnalysis->start + currentAnalysis->length) / rate;

    return std::abs (cutView.getCutStart() - start) > 0.05 || std::abs (cutView.getCutEnd() - end) > 0.05;
}

void MainComponent::applyCut()
{
    if (originalAnalysis == nullptr || state != State::ready)
    {
        // Cleared here so that a later plan does not start an export this cut never served.
        exportPending = false;
        return;
    }

    const auto rate = originalAnalysis->sampleRate;
    const auto a = roundToSample (cutView.getCutStart(), rate);
    // The end handle is clamped to the recording's length, so the part never runs past it.
    const auto b = std::min (roundToSample (cutView.getCutEnd(), rate), originalAnalysis->length);

    // Handles covering the whole recording (for example a = 0, b = length) return to the original
    // instead of measuring it again as a part.
    if (a <= 0 && b >= originalAnalysis->length)
    {
        resetCut();
        setCutMode (false);
        return;
    }

    player->stop();
    // The part is measured as a start sample and a length, both counted in the original's samples.
    startAnalysis (originalAnalysis->file, { a, b - a });
}

// Returns to the whole recording with no new measurement. The plan is dropped because it belongs
// to the part, and requestPlan builds one for the whole.
void MainComponent::resetCut()
{
    if (originalAnalysis == nullptr || originalAnalysis == currentAnalysis)
        return;

    ++generation;
    currentAnalysis = originalAnalysis;
    plan = nullptr;
    rideView.setAnalysis (currentAnalysis, cutView.getSummary());
    rideView.setLeveledHeard (leveledHeard);

    const auto rate = originalAnalysis->sampleRate;
    // The rate guard keeps a zero rate from dividing; the handles then span 0 to 0.
    cutView.setCut (0.0, rate > 0.0 ? (double) originalAnalysis->length / rate : 0.0);
    cutView.setResetEnabled (false);

    requestPlan();
    updateControls();
    repaint();
}

void MainComponent::setCutMode (bool on)
{
    if (on == cutMode || (on && originalAnalysis == nullptr))
        return;

    auto& transport = player->transport;
    const bool wasPlaying = transport.isPlaying();
    // The part's start in seconds maps positions between the part and the whole recording.
    // Example: with a part starting at 30 s, a playhead at 5 s shows at 35 s in cut mode. Leaving
    // cut mode, 35 s maps back to 5 s, and a position before the part clamps to 0.
    const double offset = currentAnalysis != nullptr && currentAnalysis->sampleRate > 0.0
                              ? (double) currentAnalysis->start / currentAnalysis->sampleRate
                              : 0.0;

    if (on)
    {
        const auto position = transport.getCurrentPosition() + offset;
        cutMode = true;
        if (! player->load (*originalAnalysis) && player->lastLoadFoundFileChanged())
        {
            closeChangedRecording (originalAnalysis->file);
            return;
        }
        player->setPlan (nullptr);
        transport.setPosition (position);
        cutView.setPlayhead (position);
        outputMeter.setLeveledHeard (false);
        outputMeter.clearWholeSet();
        cutButton.setToggleState (true, juce::dontSendNotification);
    }
    else
    {
        double length = 0.0;
        if (currentAnalysis != nullptr && currentAnalysis->sampleRate > 0.0)
            length = (double) currentAnalysis->length / currentAnalysis->sampleRate;

        const auto position = juce::jlimit (0.0, length, transport.getCurrentPosition() - offset);
        cutMode = false;

        if (currentAnalysis != nullptr && ! player->load (*currentAnalysis) && player->lastLoadFoundFileChanged())
        {
            closeChangedRecording (currentAnalysis->file);
            return;
        }

        player->setPlan (plan);
        transport.setPosition (position);
        rideView.setPlayhead (position);
        setLeveledHeard (leveledHeard);
    }

    // Playback resumes after the reload if it was running before.
    if (wasPlaying)
        player->play();

    updateControls();
    repaint();
}

void MainComponent::viewButtonClicked (int view)
{
    auto& clicked = view == RideView::compareMode ? compareButton : rideButton;

    if (! clicked.getToggleState())
        return;

    if (isCutPending())
    {
        // returnView keeps the chosen view while the part is measured.
        returnView = view;
        applyCut();
        return;
    }

    setCutMode (false);
    setViewMode (view);
}

// Unlike seekTo, the position is set as given, without clamping.
void MainComponent::seekFromCutView (double seconds)
{
    player->transport.setPosition (seconds);
    cutView.setPlayhead (seconds);
    repaint (getTransportArea());
}

void MainComponent::seekFromRideView (double seconds)
{
    player->transport.setPosition (seconds);
    rideView.setPlayhead (seconds);
    repaint (getTransportArea());
}
