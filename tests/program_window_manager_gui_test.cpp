// The real program under a window manager (openbox on the test's X display), as a
// desktop runs it: tools that find windows by their title (wmctrl) find and close it;
// its content keeps within 1000 x 700 and 6000 x 4000 whatever size is asked for or
// dragged; and the alert that the update check shows has the size of its layout, its
// button included, and draws its icon whole, in each skin and language (screenshots
// in build/tests/rendered/program-alert-*.png).
//
// Each case runs the program with a home, settings and socket folder of its own; its
// audio goes to a null ALSA device.

#include "app/look/EvensetLookAndFeel.h"
#include "app/look/Skin.h"
#include "engine/TextLookup.h"
#include "program/ProgramHome.h"
#include "program/ProgramInput.h"
#include "program/RunningProgram.h"
#include "program/WindowManager.h"
#include "support/AudioFixtures.h"
#include "support/ComponentRendering.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using namespace evenset::program;
using evenset::fixtures::runTool;

const char* const skinNames[] = { "light", "medium", "dark" };

class ProgramUnderAWindowManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (display.isDisplayOpen()) << "needs an X display (run under xvfb-run)";
        ASSERT_TRUE (windowManager.isRunning()) << "openbox did not take the screen";
    }

    void writeSettings (int skin, int language) const
    {
        home.settingsFile().getParentDirectory().createDirectory();
        home.settingsFile().replaceWithText (juce::String ("<PROPERTIES><VALUE name=\"skin\" val=\"") + skinNames[skin]
                                             + "\"/><VALUE name=\"language\" val=\"" + (language == 1 ? "es" : "en")
                                             + "\"/><VALUE name=\"autoUpdateCheck\" val=\"0\"/></PROPERTIES>");
    }

    // The program started as a user starts it, and the id of its main window once it shows.
    std::unique_ptr<RunningProgram> start (juce::String& windowId)
    {
        auto program = std::make_unique<RunningProgram> (juce::StringArray(),
                                                         home.folder().getChildFile ("output-" + juce::String (++runs) + ".txt"));
        windowId = waitForTopWindow ("Evenset", 60000).id;
        return program;
    }

    // The program ends with status 0 within a minute (a program slowed by the
    // sanitizers on a busy machine takes seconds to get to a request).
    static void expectCleanExit (RunningProgram& program)
    {
        int status = -1;
        ASSERT_TRUE (program.waitForExit (60000, status)) << program.getOutput();
        EXPECT_EQ (status, 0) << program.getOutput();
    }

    // The size limits the window asks for, as xprop reads them ("1000 by 700" and so on).
    static juce::String sizeHints (const juce::String& windowId)
    {
        return runTool ({ "xprop", "-id", windowId, "WM_NORMAL_HINTS" }).output;
    }

    // The size the look-and-feel lays the update check's alert out at, in the current
    // skin and language (the window is made, never shown).
    static juce::Point<int> laidOutUpdatesAlertSize()
    {
        EvensetLookAndFeel lnf;
        juce::LookAndFeel::setDefaultLookAndFeel (&lnf); // as the program's window makes it
        std::unique_ptr<juce::AlertWindow> alert (lnf.createAlertWindow (
            evenset::tr ("Updates"),
            evenset::tr ("Couldn't reach " EVENSET_MAKER_DOMAIN " to check for updates. Please try again later."), "OK", {},
            {}, juce::MessageBoxIconType::InfoIcon, 1, nullptr));
        const juce::Point<int> size (alert->getWidth(), alert->getHeight());
        alert = nullptr;
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        return size;
    }

    ProgramWindow display;
    ProgramHome home;
    WindowManager windowManager;
    int runs = 0;
};
} // namespace

TEST_F (ProgramUnderAWindowManager, WindowToolsFindItsTitleAndCloseIt)
{
    writeSettings (1, 0);
    juce::String id;
    auto program = start (id);
    ASSERT_TRUE (id.isNotEmpty()) << program->getOutput();

    // wmctrl reads the UTF-8 title, which the program sets once its window is mapped.
    const auto listed = [] { return juce::StringArray::fromLines (runTool ({ "wmctrl", "-l" }).output); };
    ASSERT_TRUE (waitUntil ([&] { return listed().joinIntoString ("\n").contains (" Evenset"); }, 60000))
        << listed().joinIntoString ("\n");
    int lines = 0;
    for (const auto& line : listed())
        lines += line.endsWith (" Evenset") ? 1 : 0;
    EXPECT_EQ (lines, 1) << listed().joinIntoString ("\n");

    // Closed by its title, as the close button closes it.
    EXPECT_TRUE (runTool ({ "wmctrl", "-c", "Evenset" }).ok());
    expectCleanExit (*program);
}

TEST_F (ProgramUnderAWindowManager, TheContentKeepsWithinItsLimitsWhateverSizeIsAskedForOrDragged)
{
    writeSettings (1, 0);
    juce::String id;
    auto program = start (id);
    ASSERT_TRUE (id.isNotEmpty()) << program->getOutput();

    // The limits reach the window manager once the program knows the frame around its
    // window.
    ASSERT_TRUE (waitUntil ([&] { return sizeHints (id).contains ("minimum size: 1000 by 700")
                                         && sizeHints (id).contains ("maximum size: 6000 by 4000"); }, 60000))
        << sizeHints (id);
    EXPECT_EQ (contentBounds (id).getWidth(), 1180);
    EXPECT_EQ (contentBounds (id).getHeight(), 780);

    struct Case
    {
        int width, height, wantWidth, wantHeight;
    };
    const Case cases[] = {
        { 500, 400, 1000, 700 }, { 999, 699, 1000, 700 }, { 1000, 700, 1000, 700 },
        { 1234, 876, 1234, 876 }, { 7000, 5000, 6000, 4000 }, { 6001, 3999, 6000, 3999 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        xdotool ({ "windowsize", id, juce::String (c.width), juce::String (c.height) });
        const juce::Rectangle<int> want (c.wantWidth, c.wantHeight);
        EXPECT_TRUE (waitUntil ([&] { return contentBounds (id).withZeroOrigin() == want; }, 60000))
            << contentBounds (id).toString();
    }

    // The frame's bottom right corner dragged far up and left, as a hand does: the content
    // stops at its smallest.
    xdotool ({ "windowsize", id, "1180", "780" });
    ASSERT_TRUE (waitUntil ([&] { return contentBounds (id).getWidth() == 1180; }, 60000));
    const auto content = contentBounds (id);
    dragOnScreen ({ content.getRight() - 2, content.getBottom() + 2 }, { content.getX() + 200, content.getY() + 150 });
    EXPECT_TRUE (waitUntil ([&] { return contentBounds (id).withZeroOrigin() == juce::Rectangle<int> (1000, 700); }, 60000))
        << contentBounds (id).toString();

    EXPECT_TRUE (runTool ({ "wmctrl", "-i", "-c", id }).ok());
    expectCleanExit (*program);
}

TEST_F (ProgramUnderAWindowManager, TheUpdateChecksAlertDrawsItsIconWholeInEverySkinAndLanguage)
{
    const auto scratch = home.file ("screen.png");

    for (int language : { 0, 1 })
        for (int skin : { 0, 1, 2 })
        {
            const auto name = juce::String (skinNames[skin]) + (language == 1 ? "-es" : "-en");
            SCOPED_TRACE (name);
            writeSettings (skin, language);
            evenset::setLanguage (language);
            evenset::setSkin (skin);

            juce::String id;
            auto program = start (id);
            ASSERT_TRUE (id.isNotEmpty()) << program->getOutput();
            const auto window = contentBounds (id);

            // SETTINGS, then "Check for updates now", the sixth row of its menu (after the
            // header, the audio output, the skin and language submenus and the reset). The
            // build's update server is unreachable: the check says so in an alert.
            const auto menu = openMenu (window.getPosition() + juce::Point<int> (1116, 36)).bounds;
            ASSERT_FALSE (menu.isEmpty());
            const auto rows = waitForTextRows (menu, scratch, [] (size_t n) { return n >= 8; });
            ASSERT_GE (rows.size(), 8u);
            clickOnScreen ({ menu.getX() + 40, menu.getY() + rows[5] });

            const auto alertId = waitForTopWindow (evenset::tr ("Updates"), 30000).id;
            ASSERT_TRUE (alertId.isNotEmpty()) << program->getOutput();

            // Whole: its window has the size of its layout, button row included, once the
            // window manager has taken it.
            const auto laidOut = laidOutUpdatesAlertSize();
            juce::Rectangle<int> alert;
            EXPECT_TRUE (waitUntil ([&]
                                    {
                                        alert = contentBounds (alertId);
                                        return alert.getWidth() == laidOut.x && alert.getHeight() == laidOut.y;
                                    },
                                    30000))
                << alert.toString() << ", laid out as " << laidOut.toString();

            // Once it is painted, the accent disc of its icon lies whole inside it, left of
            // its text.
            juce::Image image;
            const auto iconShows = [&]
            {
                image = screenshot (scratch).getClippedImage (alert);
                return evenset::testing::countPixelsNear (image, image.getBounds(), evenset::palette::accent, 24) > 600;
            };
            EXPECT_TRUE (waitUntil (iconShows, 60000));
            evenset::testing::writePng (image, evenset::testing::renderedImagesFolder().getChildFile ("program-alert-" + name + ".png"));

            juce::Rectangle<int> icon;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    if (evenset::testing::colourDistance (image.getPixelAt (x, y), evenset::palette::accent) <= 24)
                        icon = icon.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : icon.getUnion ({ x, y, 1, 1 });
            EXPECT_TRUE (image.getBounds().reduced (8).contains (icon)) << icon.toString() << " in " << alert.toString();
            EXPECT_GE (icon.getWidth(), 44) << icon.toString();
            EXPECT_GE (icon.getHeight(), 44) << icon.toString();
            EXPECT_LE (icon.getRight(), 80) << icon.toString();

            // Its button, at the middle of its bottom, dismisses it; then the window closes.
            // A click that a loaded machine loses is given again, as a person would.
            const auto gone = [&] { return ! hasTopWindow (evenset::tr ("Updates")); };
            EXPECT_TRUE (waitUntil ([&]
                                    {
                                        clickOnScreen ({ alert.getCentreX(), alert.getY() + alert.getHeight() * 95 / 100 - 14 });
                                        return waitUntil (gone, 10000);
                                    },
                                    90000));
            EXPECT_TRUE (runTool ({ "wmctrl", "-i", "-c", id }).ok());
            expectCleanExit (*program);
        }

    evenset::setLanguage (0);
    evenset::setSkin (1);
}
