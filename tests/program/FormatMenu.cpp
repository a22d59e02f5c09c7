#include "program/FormatMenu.h"

#include "program/ProgramInput.h"

namespace evenset::program
{
bool chooseFormat (ProgramWindow& window, const ProgramHome& home, int choice)
{
    const juce::Point<int> formatButton { 928, 576 };
    const auto isStored = [&] { return home.storedSetting ("outputFormat") == juce::String (choice); };

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const auto menu = openMenu (window.getBounds().getPosition() + formatButton);
        if (menu.id.isEmpty())
            continue;

        // The section header and the five choices.
        const auto rows = waitForTextRows (menu.bounds, home.file ("screen.png"), [] (size_t n) { return n == 6; });
        if (rows.size() != 6)
            continue;
        clickOnScreen ({ menu.bounds.getX() + 40, menu.bounds.getY() + rows[(size_t) choice + 1] });

        // The item taken, the menu closes and the choice is stored at once.
        if (waitUntil ([&] { return isStored() || ! hasTopWindow ("menu"); }, 30000) && waitUntil (isStored, 60000))
            return true;
    }
    return false;
}
} // namespace evenset::program
