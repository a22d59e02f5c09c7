/*
 * Runs openbox as a child for as long as the object lives, and counts it as running once wmctrl
 * can name a window manager. Also reads a window's inside bounds from xwininfo's text.
 */
#include "program/WindowManager.h"

#include "program/ProgramInput.h"
#include "support/AudioFixtures.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace evenset::program
{
using evenset::fixtures::runTool;

WindowManager::WindowManager()
{
    // 127 is the status when openbox cannot be started; a failed fork leaves running false.
    pid = ::fork();
    if (pid == 0)
    {
        const int devNull = ::open ("/dev/null", O_WRONLY);
        ::dup2 (devNull, 1);
        ::dup2 (devNull, 2);
        ::execlp ("openbox", "openbox", (char*) nullptr);
        ::_exit (127);
    }

    // wmctrl names the window manager once one has taken the screen.
    running = pid > 0 && waitUntil ([] { return runTool ({ "wmctrl", "-m" }).ok(); }, 60000);
}

WindowManager::~WindowManager()
{
    if (pid > 0)
    {
        ::kill (pid, SIGTERM);
        ::waitpid (pid, nullptr, 0);
    }
}

juce::Rectangle<int> contentBounds (const juce::String& windowId)
{
    const auto info = runTool ({ "xwininfo", "-id", windowId });
    if (! info.ok())
        return {};

    // Each value is the integer after the colon on the first line that starts with its label; a
    // label that is missing reads as 0.
    const auto value = [&info] (const char* name)
    {
        for (const auto& line : juce::StringArray::fromLines (info.output))
            if (line.trim().startsWith (name))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();
        return 0;
    };
    return { value ("Absolute upper-left X"), value ("Absolute upper-left Y"), value ("Width"), value ("Height") };
}
} // namespace evenset::program
