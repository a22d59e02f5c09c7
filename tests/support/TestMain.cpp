#include "support/BareXServer.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

// One main for every test program: JUCE's message manager and leak checks want a
// ScopedJuceInitialiser_GUI alive while JUCE objects exist.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Under xvfb-run, an X server without a window manager, windows need atoms that
    // only a window manager creates; they must exist before JUCE first asks for them.
    // Every graphical test program of a run shares that display, and another program's
    // window may close while the framework asks about it.
    if (std::getenv ("DISPLAY") != nullptr)
    {
        evenset::testing::createWindowManagerAtoms();
        evenset::testing::ignoreErrorsAboutGoneWindows();
    }

    juce::ScopedJuceInitialiser_GUI juce;

    // The framework runs gsettings the first time a program asks for its desktop, to learn
    // the theme. Graphical test programs ask here, while no other thread runs: forked
    // beside a thread that holds the sanitizers' allocator lock, the child would wait on
    // that lock for ever before it reaches exec.
    if (std::getenv ("DISPLAY") != nullptr && juce::String (argv[0]).endsWith ("_gui_test"))
        juce::Desktop::getInstance();

    return RUN_ALL_TESTS();
}
