#pragma once

#include "app/MainComponent.h"
#include "program/RunningProgram.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace evenset::bench
{
// The three-hour set in the benchmark's folder (benchFolder), written on first use, once
// the X display is there (ensureDisplay); an empty File when either fails.
juce::File threeHourSetOnDisplay (int argc, char** argv);

// The main component in a window on the benchmark's X display, as the program shows it,
// with a settings folder of its own that is deleted at the end. Make it after
// ensureDisplay; it starts the framework itself.
class BenchMainWindow
{
public:
    BenchMainWindow();
    ~BenchMainWindow();

private:
    struct OwnSettingsFolder
    {
        OwnSettingsFolder();
        ~OwnSettingsFolder();
        juce::File folder;
    };

    // In this order: the folder outlives the window, which writes its settings when it
    // closes; the display is set up as a window manager would, before the framework
    // connects.
    OwnSettingsFolder settings;
    program::ProgramWindow display;
    juce::ScopedJuceInitialiser_GUI framework;

public:
    MainComponent main { false };
    juce::DocumentWindow window { "Evenset", juce::Colours::black, 0, false };
};
} // namespace evenset::bench
