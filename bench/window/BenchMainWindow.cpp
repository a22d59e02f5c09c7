#include "window/BenchMainWindow.h"
#include "support/BenchDisplay.h"

namespace evenset::bench
{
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
