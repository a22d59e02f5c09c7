// A window whose message thread was held up for more than 3 s (as on a loaded machine)
// paints again without asking the window system to move or resize it: a window manager
// answers that request with a ConfigureNotify, on which the framework closes every menu
// open over a window with a native title bar.
#include <gtest/gtest.h>

// The X headers' macros (None, Bool, ...) come after the test framework's names, and
// the framework's header is asked for them before anything else includes it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/QueuedXEvents.h"
#include "app/views/PaintImageKeeper.h"
#include "support/MessagePump.h"

#include <memory>
#include <optional>

namespace
{
using evenset::fixtures::pumpMessagesUntil;

struct CountedPaints : public juce::Component
{
    void paint (juce::Graphics& g) override
    {
        ++paints;
        lastPaintMs = juce::Time::getMillisecondCounter();
        g.fillAll (juce::Colours::darkgrey);
    }

    int paints = 0;
    juce::uint32 lastPaintMs = 0;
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

struct PaintAfterAHoldUp
{
    int requests = 0;              // to move or resize the window, made by the paint
    bool paintedMeanwhile = false; // the window painted between the hold-up and that paint
};

// Shows a window with or without a keeper, lets it settle, holds the message thread up
// for longer than the framework waits before it lets a window's image go, and paints
// the window again.
PaintAfterAHoldUp paintAfterAHoldUp (bool kept)
{
    CountedPaints content;
    juce::DocumentWindow window ("paints", juce::Colours::darkgrey, 0, false);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (&content, false);
    window.setBounds (1560, 840, 320, 200); // where other test programs' windows seldom go
    std::unique_ptr<evenset::PaintImageKeeper> keeper;
    if (kept)
        keeper = std::make_unique<evenset::PaintImageKeeper> (window);
    window.addToDesktop();
    window.setVisible (true);
    EXPECT_NE (window.getPeer(), nullptr);

    // Settled: painted, whatever the X server said about the new window handled (as the
    // program has it handled), then five refreshes in a row without a paint.
    const evenset::QueuedXEvents queuedXEvents;
    int refreshes = 0;
    juce::VBlankAttachment refreshCounter (&window, [&refreshes] { ++refreshes; });
    int paintsSeen = 0, quietSince = 0;
    EXPECT_TRUE (pumpMessagesUntil (
        [&]
        {
            if (content.paints != paintsSeen)
            {
                paintsSeen = content.paints;
                quietSince = refreshes;
            }
            return paintsSeen > 0 && refreshes >= quietSince + 5;
        },
        60000));

    // The message thread held up until the window's last paint is further back than the
    // framework's 3 s (with a margin), however long that takes on a busy machine. The
    // framework looks at how long its image has gone unused at the refreshes after it.
    while (juce::Time::getMillisecondCounter() - content.lastPaintMs < 3500)
        juce::Thread::sleep (10);
    const auto paintsAfterHoldUp = content.paints;
    const auto refreshesAfterHoldUp = refreshes;
    EXPECT_TRUE (pumpMessagesUntil ([&] { return refreshes >= refreshesAfterHoldUp + 2; }, 60000));

    PaintAfterAHoldUp result;
    result.paintedMeanwhile = content.paints != paintsAfterHoldUp;
    const ConfigureRequests requests;
    const auto paintsBefore = content.paints;
    content.repaint();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return content.paints > paintsBefore; }, 60000));
    result.requests = requests.made();

    window.setContentNonOwned (nullptr, false);
    return result;
}

TEST (PaintImageKeeper, AWindowHeldUpForSecondsIsNotConfiguredWhenItPaintsAgain)
{
    ASSERT_NE (juce::XWindowSystem::getInstance()->getDisplay(), nullptr) << "needs an X display (run under xvfb-run)";

    EXPECT_EQ (paintAfterAHoldUp (true).requests, 0);

    // Without the keeper the framework makes the request, so the case above shows
    // something. A try in which the window painted after the hold-up for another reason
    // (another program's window uncovered it) shows nothing either way: up to five.
    std::optional<int> unkept;
    for (int attempt = 0; attempt < 5 && ! unkept; ++attempt)
        if (const auto tried = paintAfterAHoldUp (false); ! tried.paintedMeanwhile)
            unkept = tried.requests;
    ASSERT_TRUE (unkept.has_value()) << "the window painted after the hold-up in every try";
    EXPECT_GT (*unkept, 0);
}
} // namespace
