#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// One main for every test program: JUCE's message manager and leak checks want a
// ScopedJuceInitialiser_GUI alive while JUCE objects exist.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
