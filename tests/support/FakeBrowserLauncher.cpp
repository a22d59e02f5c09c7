/*
 * Puts a test folder in front of PATH for the object's life. When installed is true, an xdg-open
 * script in that folder appends each argument as a line to the log file. waitForOpened rereads
 * that log while pumping messages, until enough lines have appeared.
 */
#include "support/FakeBrowserLauncher.h"

#include "support/MessagePump.h"

namespace evenset::fixtures
{
FakeBrowserLauncher::FakeBrowserLauncher (bool installed)
    : path ("PATH", temp.folder().getFullPathName()
                        + (installed ? ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {}) : juce::String()))
{
    if (installed)
    {
        const auto script = temp.file ("xdg-open");
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log().getFullPathName() + "'\n", false, false, "\n");
        script.setExecutePermission (true);
    }
}

juce::StringArray FakeBrowserLauncher::waitForOpened (int count) const
{
    juce::StringArray lines;
    pumpMessagesUntil ([&]
    {
        lines = juce::StringArray::fromLines (log().loadFileAsString().trimEnd());
        lines.removeEmptyStrings();
        return lines.size() >= count;
    }, 30000);
    return lines;
}
} // namespace evenset::fixtures
