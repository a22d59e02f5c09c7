/*
 * Acts on the display as a user would, running xdotool and ImageMagick's import as child tools.
 * Every input goes through xdotool(), whose failure is recorded as an expectation, not an abort.
 * openMenu builds on closeMenus and waitForTopWindow, both of which poll through waitUntil.
 * waitForTextRows clips repeated screenshots to a menu and counts its text bands with textRowsOf.
 */
#include "program/ProgramInput.h"

#include "support/AudioFixtures.h"
#include "support/ComponentRendering.h"

#include <gtest/gtest.h>

namespace evenset::program
{
using evenset::fixtures::runTool;

void xdotool (const juce::StringArray& arguments)
{
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);
    const auto run = runTool (command);
    // EXPECT rather than ASSERT, so a failed run is recorded and the caller still goes on.
    EXPECT_TRUE (run.ok()) << command.joinIntoString (" ") << "\n" << run.output;
}

void moveMouseTo (juce::Point<int> p)
{
    xdotool ({ "mousemove", "--sync", juce::String (p.x), juce::String (p.y) });
}

void clickOnScreen (juce::Point<int> p)
{
    moveMouseTo (p);
    xdotool ({ "click", "1" });
}

void dragOnScreen (juce::Point<int> from, juce::Point<int> to, int steps)
{
    moveMouseTo (from);
    xdotool ({ "mousedown", "1" });
    for (int i = 1; i <= steps; ++i)
    {
        // Each step is a point on the straight line between the two: for a 120-pixel move in 12
        // steps, step 1 lands 10 pixels along and step 12 lands exactly on to.
        moveMouseTo (from + (to - from) * i / steps);
        juce::Thread::sleep (15);
    }
    xdotool ({ "mouseup", "1" });
}

void pressKey (const juce::String& name)
{
    xdotool ({ "key", name });
}

void typeText (const juce::String& text)
{
    xdotool ({ "type", "--delay", "20", text });
}

namespace
{
juce::StringArray visibleWindowsNamed (const juce::String& title)
{
    // The title is anchored at both ends, so only windows named exactly so match, not those whose
    // names merely contain it.
    const auto found = runTool ({ "xdotool", "search", "--all", "--onlyvisible", "--name", "^" + title + "$" });
    juce::StringArray ids;
    if (found.ok())
        for (const auto& line : juce::StringArray::fromLines (found.output))
            if (line.trim().isNotEmpty())
                ids.add (line.trim());
    return ids;
}
} // namespace

std::vector<TopWindow> topWindows (const juce::String& title)
{
    std::vector<TopWindow> windows;
    for (const auto& id : visibleWindowsNamed (title))
    {
        const auto geometry = runTool ({ "xdotool", "getwindowgeometry", "--shell", id });
        juce::StringPairArray values;
        for (const auto& line : juce::StringArray::fromLines (geometry.output))
            values.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));
        windows.push_back ({ id, { values["X"].getIntValue(), values["Y"].getIntValue(), values["WIDTH"].getIntValue(),
                                   values["HEIGHT"].getIntValue() } });
    }
    return windows;
}

TopWindow waitForTopWindow (const juce::String& title, int timeoutMs)
{
    std::vector<TopWindow> found;
    const auto shown = [&]
    {
        found = topWindows (title);
        return ! found.empty();
    };
    return waitUntil (shown, timeoutMs) ? found.front() : TopWindow {};
}

bool hasTopWindow (const juce::String& title)
{
    return ! visibleWindowsNamed (title).isEmpty();
}

bool closeMenus()
{
    for (int attempt = 0; attempt < 3 && hasTopWindow ("menu"); ++attempt)
    {
        pressKey ("Escape");
        waitUntil ([] { return ! hasTopWindow ("menu"); }, 60000);
    }
    return ! hasTopWindow ("menu");
}

TopWindow openMenu (juce::Point<int> button, int timeoutMs)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (! closeMenus())
            continue;

        clickOnScreen (button);
        const auto menu = waitForTopWindow ("menu", timeoutMs);
        if (menu.id.isNotEmpty())
            return menu;
    }
    return {};
}

juce::Image screenshot (const juce::File& scratch)
{
    const auto run = runTool ({ "import", "-window", "root", "png:" + scratch.getFullPathName() });
    EXPECT_TRUE (run.ok()) << run.output;
    return juce::ImageFileFormat::loadFrom (scratch);
}

bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    // The condition is checked before the deadline is, so one that already holds gives true even
    // with a timeout of 0.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (50);
    }
    return true;
}

std::vector<int> textRowsOf (const juce::Image& menu)
{
    std::vector<int> rows;
    if (! menu.isValid())
        return rows;

    // The colour near the right edge at mid-height is taken as the menu's background.
    const auto background = menu.getPixelAt (menu.getWidth() - 4, menu.getHeight() / 2);
    int bandStart = -1;
    for (int y = 3; y <= menu.getHeight() - 3; ++y)
    {
        int inked = 0;
        // The test y < height - 3 leaves the last row, y == height - 3, with no ink, so a band
        // still open at the bottom is closed there.
        for (int x = 4; y < menu.getHeight() - 3 && x < menu.getWidth() - 4; ++x)
            inked += evenset::testing::colourDistance (menu.getPixelAt (x, y), background) > 80 ? 1 : 0;

        // A row is inked when at least two pixels differ from the background by more than 80; a
        // band that opened at y 10 and closes at y 20 gives a middle of 15.
        if (inked >= 2 && bandStart < 0)
            bandStart = y;
        else if (inked < 2 && bandStart >= 0)
        {
            rows.push_back ((bandStart + y) / 2);
            bandStart = -1;
        }
    }
    return rows;
}

std::vector<int> waitForTextRows (juce::Rectangle<int> menu, const juce::File& scratch,
                                  const std::function<bool (size_t)>& complete, int timeoutMs)
{
    std::vector<int> rows;
    const auto drawn = [&]
    {
        // Each poll takes a new screenshot of the whole screen and clips it to the menu's screen
        // bounds.
        rows = textRowsOf (screenshot (scratch).getClippedImage (menu));
        return complete (rows.size());
    };
    waitUntil (drawn, timeoutMs);
    return rows;
}
} // namespace evenset::program
