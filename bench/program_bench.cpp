// The real program as a user starts it, on an X display (the one in $DISPLAY, else an
// Xvfb of its own), with fresh settings each time:
// - the rows: from process start to the first paint of the window with no recording
//   (goal 200 ms), and with a 60-minute WAV named on the command line (goal: at most
//   1.1 times the launch without), the two launched by turns, medians of 7; the time
//   until the window is mapped is printed too;
// - unless the argument "rows" is given: the resident memory with a three-hour set
//   loaded, measured and planned (goal 400 MB), and its peak on the way.
//
//   program_bench [folder for the cached recordings] [rows]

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

// One launch: seconds from process start to the window mapped and to its first paint,
// or none when the window did not show.
bool launch (ProgramWindow& window, const juce::StringArray& arguments, double& mapped, double& painted)
{
    FreshUser user;
    RunningProgram program (arguments, user.home.getChildFile ("output.txt"));
    if (! window.waitForWindowOf (program.getPid(), 20000))
    {
        std::printf ("  the window did not show: %s\n", program.getOutput().toRawUTF8());
        return false;
    }
    mapped = evenset::bench::nowSeconds() - program.getStartSeconds();

    while (! titlePainted (window))
        juce::Thread::sleep (1);
    painted = evenset::bench::nowSeconds() - program.getStartSeconds();
    closeProgram (program, window);
    return true;
}

void startToFirstPaint (ProgramWindow& window, const juce::File& set)
{
    std::vector<double> mapped, painted, mappedWithSet, paintedWithSet;
    std::printf ("load average %s\n", evenset::bench::loadAverage().toRawUTF8());
    for (int run = 0; run < 7; ++run)
    {
        double m = 0.0, p = 0.0;
        if (! launch (window, {}, m, p))
            return;
        mapped.push_back (m * 1000.0);
        painted.push_back (p * 1000.0);
        if (! launch (window, { set.getFullPathName() }, m, p))
            return;
        mappedWithSet.push_back (m * 1000.0);
        paintedWithSet.push_back (p * 1000.0);
    }

    const auto none = evenset::bench::median (painted), withSet = evenset::bench::median (paintedWithSet);
    std::printf ("launch -> first paint, no recording:         %6.0f ms (window mapped after %4.0f ms; slowest %4.0f ms)   goal <= 200 ms\n",
                 none, evenset::bench::median (mapped), *std::max_element (painted.begin(), painted.end()));
    std::printf ("launch with a 1 h WAV -> first paint:        %6.0f ms (window mapped after %4.0f ms; slowest %4.0f ms)   %.2f x the launch with none   goal <= 1.1 x\n",
                 withSet, evenset::bench::median (mappedWithSet), *std::max_element (paintedWithSet.begin(), paintedWithSet.end()),
                 withSet / none);
    std::printf ("load average %s\n", evenset::bench::loadAverage().toRawUTF8());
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
    const bool rowsOnly = juce::String (argv[argc - 1]) == "rows";
    const auto hour = evenset::bench::sixtyMinuteSet (folder);
    if (! hour.existsAsFile())
        return 1;

    if (! evenset::bench::ensureDisplay())
        return 1;

    juce::ScopedJuceInitialiser_GUI juce;
    ProgramWindow window;
    if (! window.isDisplayOpen())
    {
        std::printf ("cannot open the X display\n");
        return 1;
    }

    std::printf ("The program (%s), medians of 7 launches each, by turns\n", evenset::program::programFile().getFullPathName().toRawUTF8());
    startToFirstPaint (window, hour);

    if (! rowsOnly)
        if (const auto set = evenset::bench::threeHourSet (folder); set.existsAsFile())
            memoryWithAThreeHourSet (window, set);
    return 0;
}
