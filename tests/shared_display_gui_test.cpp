// Every graphical test program of a run shares one X display with the others, whose
// windows open and close at any moment: the framework's requests about a window that
// another program has just closed fail, and the test program must live on. Any other X
// error still ends it, as it should.
#include "support/BareXServer.h"

#include <gtest/gtest.h>

// The X headers' macros (None, Bool, ...) come after the test framework's names.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// A window made and closed again by another client of the display, as another test
// program's would be; its id now names nothing.
::Window aWindowThatIsGone()
{
    auto& x = *juce::X11Symbols::getInstance();
    auto* other = x.xOpenDisplay (nullptr);
    if (other == nullptr)
        return 0;

    const auto root = x.xRootWindow (other, x.xDefaultScreen (other));
    const auto window = x.xCreateWindow (other, root, 0, 0, 40, 30, 0, CopyFromParent, InputOutput, nullptr, 0, nullptr);
    x.xMapWindow (other, window);
    x.xSync (other, False);
    x.xCloseDisplay (other); // the client leaves: the server destroys its windows
    return window;
}

TEST (SharedDisplay, TheFrameworksRequestsAboutAnotherProgramsClosedWindowLeaveTheProgramRunning)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    ASSERT_NE (display, nullptr);
    auto& x = *juce::X11Symbols::getInstance();

    const auto gone = aWindowThatIsGone();
    ASSERT_NE (gone, 0u);
    const auto before = evenset::testing::ignoredXErrors();

    // The requests the framework's focus and stacking checks make (isParentWindowOf,
    // findTopLevelWindowOf, the pointer and property look-ups), on its own connection.
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (x.xQueryTree (display, gone, &root, &parent, &children, &count) != 0 && children != nullptr)
            x.xFree (children);

        XWindowAttributes attributes {};
        x.xGetWindowAttributes (display, gone, &attributes);
        x.xSetInputFocus (display, gone, RevertToNone, CurrentTime);
        x.xSync (display, False);
    }

    // Each failed and was ignored; with Xlib's own handler the program would have ended
    // at the first.
    EXPECT_EQ (evenset::testing::ignoredXErrors() - before, 3);

    // The connection still serves the program's own windows.
    juce::Component window;
    window.setSize (200, 100);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    ASSERT_NE (window.getPeer(), nullptr);
    window.getPeer()->isFocused();
    window.toFront (false);
    EXPECT_TRUE (window.isOnDesktop());
    window.removeFromDesktop();
}

TEST (SharedDisplayDeathTest, AnyOtherXErrorStillEndsTheProgram)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // A window of no width is no request about a window that is gone: Xlib's handler
    // reports it and ends the program.
    EXPECT_EXIT (
        {
            auto* display = juce::XWindowSystem::getInstance()->getDisplay();
            auto& x = *juce::X11Symbols::getInstance();
            juce::XWindowSystemUtilities::ScopedXLock lock;
            x.xCreateWindow (display, x.xRootWindow (display, x.xDefaultScreen (display)), 0, 0, 0, 0, 0, CopyFromParent,
                             InputOutput, nullptr, 0, nullptr);
            x.xSync (display, False);
        },
        ::testing::ExitedWithCode (1), "BadValue");
}
} // namespace
