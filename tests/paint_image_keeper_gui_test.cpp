// A window whose message thread was held up for more than 3 s (as on a loaded machine)
// paints again without asking the window system to move or resize it: a window manager
// answers that request with a ConfigureNotify, on which the framework closes every menu
// open over a window with a native title bar.
#include <gtest/gtest.h>

// The X headers' macros (None, Bool, ...) come after the test framework's names, and
// the framework's header is asked for them before anything else includes it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/views/PaintImageKeeper.h"
#include "support/MessagePump.h"

#include <memory>

namespace
{
using evenset::fixtures::pumpMessagesUntil;

struct CountedPaints : public juce::Component
{
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::darkgrey);
    }

    int paints = 0;
};

// Counts the framework's requests to move or resize a window while it lives; the
// framework makes them through its table of Xlib's functions, and each is still made.
class ConfigureRequests
{
public:
    ConfigureRequests()
    {
        auto& x = *juce::X11Symbols::getInstance();
        original = x.xMoveResizeWindow;
        x.xMoveResizeWindow = &counted;
        count = 0;
    }

    ~ConfigureRequests() { juce::X11Symbols::getInstance()->xMoveResizeWindow = original; }

    int made() const { return count; }

private:
    static void counted (::Display* display, ::Window window, int x, int y, unsigned int width, unsigned int height)
    {
        ++count;
        original (display, window, x, y, width, height);
    }

    static inline juce::X11Symbols::XMoveResizeWindow original = nullptr;
    static inline int count = 0;
};

// Shows a window with or without a keeper, holds the message thread up for longer than
// the framework waits before it lets a window's image go, and paints the window again:
// the number of requests to move or resize it that the paint made.
int requestsOfAPaintAfterAHoldUp (bool kept)
{
    CountedPaints content;
    juce::DocumentWindow window ("paints", juce::Colours::darkgrey, 0, false);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (&content, false);
    window.setBounds (120, 120, 320, 200);
    std::unique_ptr<evenset::PaintImageKeeper> keeper;
    if (kept)
        keeper = std::make_unique<evenset::PaintImageKeeper> (window);
    window.addToDesktop();
    window.setVisible (true);
    EXPECT_NE (window.getPeer(), nullptr);

    int refreshes = 0;
    juce::VBlankAttachment refreshCounter (&window, [&refreshes] { ++refreshes; });
    EXPECT_TRUE (pumpMessagesUntil ([&] { return content.paints > 0; }, 60000));

    // The hold-up is what is tested, so it is a sleep. The framework looks at how long
    // its image has gone unused at the refreshes after it.
    juce::Thread::sleep (3500);
    const auto refreshesBefore = refreshes;
    EXPECT_TRUE (pumpMessagesUntil ([&] { return refreshes >= refreshesBefore + 2; }, 60000));

    const ConfigureRequests requests;
    const auto paintsBefore = content.paints;
    content.repaint();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return content.paints > paintsBefore; }, 60000));

    window.setContentNonOwned (nullptr, false);
    return requests.made();
}

TEST (PaintImageKeeper, AWindowHeldUpForSecondsIsNotConfiguredWhenItPaintsAgain)
{
    ASSERT_NE (juce::XWindowSystem::getInstance()->getDisplay(), nullptr) << "needs an X display (run under xvfb-run)";

    EXPECT_EQ (requestsOfAPaintAfterAHoldUp (true), 0);

    // Without the keeper the framework makes the request, so the case above shows
    // something. Another program's window that uncovers this one during the hold-up
    // has it paint before the framework lets its image go, and makes no request: the
    // request is looked for in up to three tries.
    bool made = false;
    for (int attempt = 0; attempt < 3 && ! made; ++attempt)
        made = requestsOfAPaintAfterAHoldUp (false) > 0;
    EXPECT_TRUE (made);
}
} // namespace
