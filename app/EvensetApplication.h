#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/views/PaintImageKeeper.h"

#include <memory>

namespace evenset
{
class QueuedXEvents;
class QuitSignals;
class SingleInstance;
class WindowManagerHints;
} // namespace evenset

// The application object: one main window whose only content is the MainComponent.
// One instance runs per user; a later launch hands its command line to it, and the
// first usable recording a command line names is opened.
class EvensetApplication : public juce::JUCEApplication
{
public:
    EvensetApplication();
    ~EvensetApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    // Opens the first recording the command line names (see recordingOnCommandLine), or
    // says that it can't be read when its name is one this program cannot open it by;
    // nothing without a window or without such a recording.
    void openFromCommandLine (const juce::String& commandLine);

    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name);
        ~MainWindow() override;
        void closeButtonPressed() override;
        void focusGained (FocusChangeType cause) override;

        // The title and the content's size limits as the window manager sees them; made
        // once the window is on the desktop.
        std::unique_ptr<evenset::WindowManagerHints> windowManagerHints;

    private:
        // Menus open over the window stay open when it has not painted for a while.
        evenset::PaintImageKeeper paintImageKeeper { *this };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    std::unique_ptr<MainWindow> mainWindow;

private:
    // Linux: the one-instance rule and the quit signals, which the framework does not
    // provide there, and X events that would otherwise wait in Xlib's queue.
    std::unique_ptr<evenset::SingleInstance> instance;
    std::unique_ptr<evenset::QuitSignals> quitSignals;
    std::unique_ptr<evenset::QueuedXEvents> queuedXEvents;
};
