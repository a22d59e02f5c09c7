#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include "app/views/PaintImageKeeper.h"

// The content of the audio output dialog: a fixed 520 x 320 area holding the
// framework's device selector for two outputs and no inputs, without MIDI, channels
// as stereo pairs. The selector sets its own height to what the chosen device shows;
// when that is more than the area holds, the area scrolls.
class AudioOutputPanel : public juce::Component
{
public:
    explicit AudioOutputPanel (juce::AudioDeviceManager& deviceManager);
    ~AudioOutputPanel() override = default;

    void resized() override;

    juce::AudioDeviceSelectorComponent selector;

private:
    juce::Viewport viewport;

    // The selector's lists stay open when the dialog has not painted for a while.
    evenset::PaintImageKeeper paintImageKeeper { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioOutputPanel)
};
