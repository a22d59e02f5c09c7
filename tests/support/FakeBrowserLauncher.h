#pragma once

// Replaces the system's launcher of web pages and folders (xdg-open) for one test.

#include "support/AudioFixtures.h"
#include "support/ScopedEnvironment.h"

#include <juce_core/juce_core.h>

namespace evenset::fixtures
{
// PATH starts with a folder whose xdg-open writes each address it was given into a
// file, one a line; with installed false, PATH holds only that empty folder, so no
// launcher is found at all.
class FakeBrowserLauncher
{
public:
    explicit FakeBrowserLauncher (bool installed);

    juce::File log() const { return temp.file ("opened.txt"); }

    // The addresses opened so far, once `count` of them have arrived (or after 30 s,
    // time enough on a busy machine), with the message loop running meanwhile.
    juce::StringArray waitForOpened (int count) const;

private:
    TempFolder temp;
    ScopedEnvironment path;
    JUCE_DECLARE_NON_COPYABLE (FakeBrowserLauncher)
};
} // namespace evenset::fixtures
