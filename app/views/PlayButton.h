#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The round play/pause button: an accent disc with a play triangle, or pause bars
// while isPlaying is set. The owner repaints it after changing isPlaying.
class PlayButton : public juce::Button
{
public:
    PlayButton();
    ~PlayButton() override = default;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    bool isPlaying = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayButton)
};
