/*
 * Supplies the benchmarks' recording and display, ties the settings folder's lifetime to the
 * window, and shows the main component as unowned content.
 */
#include "window/BenchMainWindow.h"
#include "support/BenchDisplay.h"
#include "support/BenchRecording.h"

namespace evenset::bench
{
juce::File threeHourSetOnDisplay (int argc, char** argv)
{
    const auto set = threeHourSet (benchFolder (argc, argv));
    // The set is written first; when that fails, no display is started.
    if (! set.existsAsFile() || ! ensureDisplay())
        return {};
    return set;
}

BenchMainWindow::OwnSettingsFolder::OwnSettingsFolder() : folder (useOwnSettingsFolder())
{
}

BenchMainWindow::OwnSettingsFolder::~OwnSettingsFolder()
{
    folder.deleteRecursively();
}

BenchMainWindow::BenchMainWindow()
{
    window.setContentNonOwned (&main, true);
    window.addToDesktop();
    window.setVisible (true);
}

BenchMainWindow::~BenchMainWindow()
{
    window.setContentNonOwned (nullptr, false);
}
} // namespace evenset::bench
