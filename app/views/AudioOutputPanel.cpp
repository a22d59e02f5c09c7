#include "app/views/AudioOutputPanel.h"

AudioOutputPanel::AudioOutputPanel (juce::AudioDeviceManager& deviceManager)
    : selector (deviceManager, 0, 0, 2, 2, false, false, true, false)
{
    viewport.setScrollBarsShown (true, false);
    viewport.setViewedComponent (&selector, false);
    addAndMakeVisible (viewport);
    setSize (520, 320);
}

void AudioOutputPanel::resized()
{
    viewport.setBounds (getLocalBounds());
    // The scroll bar's width stays free, so the selector keeps its layout whether the
    // bar shows or not.
    selector.setSize (getWidth() - viewport.getScrollBarThickness(), selector.getHeight());
}
