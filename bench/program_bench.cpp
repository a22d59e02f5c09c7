// The real program as a user starts it, on an X display (the one in $DISPLAY, else an
// Xvfb of its own):
// - from process start to the first paint of the window (goal 500 ms), over seven
//   launches with fresh settings; the time until the window is mapped is printed too;
// - the resident memory with a three-hour set loaded, measured and planned (goal
//   400 MB), and its peak on the way.
//
//   program_bench [folder for the cached recordings]

#include "program/RunningProgram.h"
#include "support/BenchDisplay.h"
#include "support/BenchRecording.h"

#include <juce_events/juce_events.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

namespace
{
using evenset::program::ProgramWindow;
using evenset::program::RunningProgram;

// A home, settings folder and socket folder of the run's own, audio to a null device.
struct FreshUser
{
    FreshUser()
    {
        home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("evenset-bench-user-" + juce::Uuid().toString());
        home.getChildFile ("runtime").createDirectory();
        ::chmod (home.getChildFile ("runtime").getFullPathName().toRawUTF8(), 0700);
        home.getChildFile (".asoundrc").replaceWithText ("pcm.!default { type null }\nctl.!default { type hw card 0 }\n");
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", home.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_RUNTIME_DIR", home.getChildFile ("runtime").getFullPathName().toRawUTF8(), 1);
    }
    ~FreshUser() { home.deleteRecursively(); }

    juce::File home;
};

// Whether the title "EVENSET!" has been painted: before the first paint its area is one
// flat colour.
bool titlePainted (ProgramWindow& window)
{
    const auto patch = window.capture ({ 74, 14, 120, 30 });
    std::set<juce::uint32> colours;
    for (int y = 0; y < patch.getHeight(); y += 2)
        for (int x = 0; x < patch.getWidth(); x += 2)
            colours.insert (patch.getPixelAt (x, y).getARGB());
    return colours.size() > 4;
}

void closeProgram (RunningProgram& program, ProgramWindow& window)
{
    int status = 0;
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        window.requestClose();
        if (program.waitForExit (500, status))
            return;
    }
}

juce::int64 statusKilobytes (pid_t pid, const char* field)
{
    const auto status = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith (field))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return 0;
}

void startToFirstPaint (ProgramWindow& window)
{
    std::vector<double> mapped, painted;

    for (int run = 0; run < 7; ++run)
    {
        FreshUser user;
        RunningProgram program ({}, user.home.getChildFile ("output.txt"));
        if (! window.waitForWindowOf (program.getPid(), 20000))
        {
            std::printf ("  the window did not show: %s\n", program.getOutput().toRawUTF8());
            return;
        }
        mapped.push_back (evenset::bench::nowSeconds() - program.getStartSeconds());

        while (! titlePainted (window))
            juce::Thread::sleep (1);
        painted.push_back (evenset::bench::nowSeconds() - program.getStartSeconds());
        closeProgram (program, window);
    }

    std::sort (mapped.begin(), mapped.end());
    std::sort (painted.begin(), painted.end());
    std::printf ("  process start to window mapped: median %.0f ms\n", mapped[mapped.size() / 2] * 1000.0);
    std::printf ("  process start to first paint:   median %.0f ms, slowest %.0f ms of 7   (goal 500 ms)\n",
                 painted[painted.size() / 2] * 1000.0, painted.back() * 1000.0);
}

void memoryWithAThreeHourSet (ProgramWindow& window, const juce::File& set)
{
    FreshUser user;
    RunningProgram program ({ set.getFullPathName() }, user.home.getChildFile ("output.txt"));
    if (! window.waitForWindowOf (program.getPid(), 20000))
    {
        std::printf ("  the window did not show: %s\n", program.getOutput().toRawUTF8());
        return;
    }

    // The default skin (medium) is in use: no settings file.
    const auto start = evenset::bench::nowSeconds();
    while (! evenset::program::showsPlanFigures (window.capture(), 1))
    {
        if (evenset::bench::nowSeconds() - start > 600.0)
        {
            std::printf ("  no plan after 10 minutes\n");
            return;
        }
        juce::Thread::sleep (50);
    }
    const auto planned = evenset::bench::nowSeconds() - program.getStartSeconds();

    // Let the plan's paint and the views settle, then read.
    juce::Thread::sleep (1000);
    const auto resident = statusKilobytes (program.getPid(), "VmRSS:");
    const auto peak = statusKilobytes (program.getPid(), "VmHWM:");

    std::printf ("  three-hour set measured and planned after %.1f s\n", planned);
    std::printf ("  resident memory, loaded and planned: %.0f MB   (goal under 400 MB); peak on the way %.0f MB\n",
                 (double) resident / 1024.0, (double) peak / 1024.0);
    closeProgram (program, window);
}
} // namespace

int main (int argc, char** argv)
{
    const auto folder = evenset::bench::benchFolder (argc, argv);
    const auto set = evenset::bench::threeHourSet (folder);

    if (! evenset::bench::ensureDisplay())
        return 1;

    juce::ScopedJuceInitialiser_GUI juce;
    ProgramWindow window;
    if (! window.isDisplayOpen())
    {
        std::printf ("cannot open the X display\n");
        return 1;
    }

    std::printf ("The program (%s)\n", evenset::program::programFile().getFullPathName().toRawUTF8());
    startToFirstPaint (window);

    if (set.existsAsFile())
        memoryWithAThreeHourSet (window, set);
    return 0;
}
