/*
 * Gives a benchmark an X display and a settings folder of its own by changing this process's
 * environment. ensureDisplay keeps the display $DISPLAY names when it exists. Otherwise it forks
 * Xvfb on the first free number from 90 and exports that name. The child's pid sits in a file-wide
 * variable that stopXvfb, registered with atexit, ends and reaps.
 */
#include "support/BenchDisplay.h"

#include <juce_core/juce_core.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace evenset::bench
{
namespace
{
pid_t xvfb = -1;

void stopXvfb()
{
    if (xvfb > 0)
    {
        ::kill (xvfb, SIGTERM);
        ::waitpid (xvfb, nullptr, 0);
        xvfb = -1;
    }
}

bool socketOf (int display)
{
    return juce::File ("/tmp/.X11-unix/X" + juce::String (display)).exists()
           || juce::File ("/tmp/.X" + juce::String (display) + "-lock").exists();
}
} // namespace

bool ensureDisplay()
{
    // Only local names count: for ":1.0" the text after the colon gives 1, while a name with a
    // host goes on to start Xvfb.
    if (const char* display = std::getenv ("DISPLAY"); display != nullptr && display[0] == ':')
        if (socketOf (juce::String (display + 1).getIntValue()))
            return true;

    int display = 90;
    while (display < 200 && socketOf (display))
        ++display;

    const std::string name = ":" + std::to_string (display);
    xvfb = ::fork();
    if (xvfb == 0)
    {
        ::execlp ("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", (char*) nullptr);
        ::_exit (127);
    }

    // Up to 500 waits of 10 ms, about 5 s, for the socket alone, since the lock file may appear
    // before clients can connect.
    for (int i = 0; i < 500 && ! juce::File ("/tmp/.X11-unix/X" + juce::String (display)).exists(); ++i)
        juce::Thread::sleep (10);

    if (! juce::File ("/tmp/.X11-unix/X" + juce::String (display)).exists())
    {
        std::printf ("no X display: set DISPLAY, or install Xvfb (scripts/install-deps.sh)\n");
        stopXvfb();
        return false;
    }

    std::atexit (stopXvfb);
    ::setenv ("DISPLAY", name.c_str(), 1);
    return true;
}

juce::File useOwnSettingsFolder()
{
    const auto config = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("evenset-bench-config-" + juce::Uuid().toString());
    ::setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    return config;
}
} // namespace evenset::bench
