#include "support/FakeBrowserLauncher.h"

#include "support/MessagePump.h"

#include <cstdlib>

namespace evenset::fixtures
{
FakeBrowserLauncher::FakeBrowserLauncher (bool installed)
    : oldPath (juce::SystemStats::getEnvironmentVariable ("PATH", {}))
{
    if (installed)
    {
        const auto script = temp.file ("xdg-open");
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log().getFullPathName() + "'\n", false, false, "\n");
        script.setExecutePermission (true);
    }

    setenv ("PATH", (temp.folder().getFullPathName() + (installed ? ":" + oldPath : juce::String())).toRawUTF8(), 1);
}

FakeBrowserLauncher::~FakeBrowserLauncher()
{
    setenv ("PATH", oldPath.toRawUTF8(), 1);
}

juce::StringArray FakeBrowserLauncher::waitForOpened (int count) const
{
    juce::StringArray lines;
    pumpMessagesUntil ([&]
    {
        lines = juce::StringArray::fromLines (log().loadFileAsString().trimEnd());
        lines.removeEmptyStrings();
        return lines.size() >= count;
    }, 5000);
    return lines;
}
} // namespace evenset::fixtures
