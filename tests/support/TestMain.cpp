#include "support/BareXServer.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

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
    return RUN_ALL_TESTS();
}
