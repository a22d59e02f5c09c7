#include "app/EvensetApplication.h"

#include "app/CommandLine.h"
#include "app/LetGoThreads.h"
#include "app/MainComponent.h"
#include "app/QueuedXEvents.h"
#include "app/QuitSignals.h"
#include "app/SettingsStore.h"
#include "app/SingleInstance.h"
#include "app/WindowManagerHints.h"
#include "app/look/Skin.h"
#include "engine/Player.h"

#include "EvensetBinaryData.h"

#include <cstdio>
#include <cstdlib>

namespace
{
juce::Image applicationIcon()
{
    return juce::ImageCache::getFromMemory (EvensetBinaryData::icon_png, EvensetBinaryData::icon_pngSize);
}
} // namespace

EvensetApplication::EvensetApplication() = default;

EvensetApplication::~EvensetApplication()
{
    mainWindow = nullptr;
}

const juce::String EvensetApplication::getApplicationName()
{
    return "Evenset";
}

const juce::String EvensetApplication::getApplicationVersion()
{
    return "1.0.4";
}

bool EvensetApplication::moreThanOneInstanceAllowed()
{
    // The framework's own rule on Linux is a lock that turns a later launch away
    // without passing on its command line; the rule is kept by SingleInstance instead,
    // in initialise.
    return true;
}

void EvensetApplication::initialise (const juce::String& commandLine)
{
    instance = std::make_unique<evenset::SingleInstance> (commandLine, [this] (const juce::String& otherCommandLine)
                                                          { anotherInstanceStarted (otherCommandLine); });

    if (instance->getOutcome() == evenset::SingleInstance::Outcome::forwarded)
    {
        instance = nullptr;
        setApplicationReturnValue (0);
        quit();
        return;
    }

    // Without an X server the framework has no display to put a window on.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        std::fputs ("Evenset: no display to open the window on (is DISPLAY set, and the X server running?)\n", stderr);
        instance = nullptr;
        setApplicationReturnValue (1);
        quit();
        return;
    }

    // Settings saves that an earlier run never ended left temporary files; the instance
    // that holds the lock removes them (a launch that hands over its command line leaves
    // them be: the running instance may be saving).
    if (instance->getOutcome() == evenset::SingleInstance::Outcome::listening)
        evenset::removeLeftoverTemporaries (evenset::settingsFileLocation());

    quitSignals = std::make_unique<evenset::QuitSignals> ([this] { systemRequestedQuit(); });
    queuedXEvents = std::make_unique<evenset::QueuedXEvents>();

    // The window goes on the desktop once its style is settled: on Linux the framework
    // maps a new native window for every change of style made while it is there.
    auto window = std::make_unique<MainWindow> (getApplicationName());
    window->setUsingNativeTitleBar (true);
    window->setContentOwned (new MainComponent(), true);

    // The content applied the stored skin as it was built; the window shows this colour
    // only where the content has not painted yet.
    window->setBackgroundColour (evenset::palette::background);
    window->setResizable (true, false);
    window->setResizeLimits (1000, 700, 6000, 4000);
    window->addToDesktop();
    window->windowManagerHints = std::make_unique<evenset::WindowManagerHints> (*window);

    // Moved once it is on the desktop: the framework hands the resize limits to the
    // window manager when it hears that its window moved.
    window->centreWithSize (window->getWidth(), window->getHeight());

    const auto icon = applicationIcon();
    window->setIcon (icon);
    if (auto* peer = window->getPeer())
        peer->setIcon (icon);

    window->setVisible (true);

    // Taken here when the window manager has already given the window the keyboard;
    // otherwise as it does (see MainWindow::focusGained).
    if (auto* content = window->getContentComponent())
        content->grabKeyboardFocus();

    mainWindow = std::move (window);
    openFromCommandLine (commandLine);
}

void EvensetApplication::shutdown()
{
    // The one-instance lock and socket go first: a later launch becomes the running
    // instance even while this one still waits below.
    instance = nullptr;

    // The window's content cancels its job and waits for it a bounded time; the settings
    // are written as it goes, also waited for a bounded time.
    mainWindow = nullptr;
    queuedXEvents = nullptr;
    quitSignals = nullptr;

    // A job or a settings write that did not end in that time (stuck in a system call on
    // a file that never answers) still has its thread, and so have an audio device held
    // in a write it never takes and a read-ahead held in a read, let go of by the player.
    // The process ends here, with everything of its own put away, rather than take the
    // framework and the static objects apart under that thread.
    if (evenset::letGoThreads::any() || Player::anyThreadLetGo())
    {
        std::fflush (nullptr);
        std::_Exit (getApplicationReturnValue());
    }
}

void EvensetApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    openFromCommandLine (commandLine);
}

void EvensetApplication::systemRequestedQuit()
{
    quit();
}

void EvensetApplication::openFromCommandLine (const juce::String& commandLine)
{
    if (mainWindow == nullptr)
        return;

    auto* content = dynamic_cast<MainComponent*> (mainWindow->getContentComponent());
    if (content == nullptr)
        return;

    const auto named = evenset::recordingOnCommandLine (commandLine);

    if (named.unreadable)
        content->reportUnreadableFile();
    else if (named.file != juce::File())
        content->openFile (named.file);
}

EvensetApplication::MainWindow::MainWindow (const juce::String& name)
    : juce::DocumentWindow (name, evenset::palette::background, juce::DocumentWindow::allButtons, false)
{
}

EvensetApplication::MainWindow::~MainWindow() = default;

void EvensetApplication::MainWindow::focusGained (FocusChangeType)
{
    // The window itself takes the keyboard when the window manager gives it the focus
    // and nothing inside had it: at start-up, before anything was clicked. The keys are
    // the content's (Ctrl+O, Ctrl+E, the space bar, ...).
    if (auto* content = getContentComponent())
        content->grabKeyboardFocus();
}

void EvensetApplication::MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}
