// The alert windows the program shows (a failed export, the update check's answer),
// drawn by the look-and-feel in each skin and both languages: the icon whole inside the
// window, left of the text, in the skin's colours. Rendered into build/tests/rendered/
// to be looked at. A shown alert whose window the window system makes smaller takes its
// size, and so its buttons, back.
#include "app/QueuedXEvents.h"
#include "app/look/EvensetLookAndFeel.h"
#include "app/look/Skin.h"
#include "engine/TextLookup.h"
#include "support/AudioFixtures.h"
#include "support/ComponentRendering.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
namespace palette = evenset::palette;

// The smallest box around the pixels of the image near the colour; empty when none is.
juce::Rectangle<int> boxAround (const juce::Image& image, juce::Colour colour, int distance)
{
    juce::Rectangle<int> box;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (evenset::testing::colourDistance (image.getPixelAt (x, y), colour) <= distance)
                box = box.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : box.getUnion ({ x, y, 1, 1 });
    return box;
}

TEST (AlertWindow, TheIconIsDrawnWholeInsideTheAlertInTheSkinsColours)
{
    struct Case
    {
        juce::MessageBoxIconType type;
        const char *title, *message, *filling, *name;
    };
    const Case cases[] = {
        { juce::MessageBoxIconType::WarningIcon, "Export failed",
          "The MP3 encoder is missing. Reinstall Evenset, or pick WAV, AIFF or FLAC.", "", "warning" },
        { juce::MessageBoxIconType::InfoIcon, "Updates", "You have the latest version of Evenset (%1).", "1.0.4", "info" },
        { juce::MessageBoxIconType::QuestionIcon, "Evenset", "%1 already exists. Do you want to replace it?",
          "Night Set (Leveled).wav", "question" },
    };
    const char* skins[] = { "light", "medium", "dark" };

    for (int language : { 0, 1 })
        for (int skin : { 0, 1, 2 })
        {
            evenset::setLanguage (language);
            evenset::setSkin (skin);
            EvensetLookAndFeel lnf;
            juce::LookAndFeel::setDefaultLookAndFeel (&lnf);

            for (const auto& c : cases)
            {
                const auto what = juce::String (c.name) + "-" + skins[skin] + (language == 1 ? "-es" : "-en");
                SCOPED_TRACE (what);
                juce::AlertWindow alert (evenset::tr (c.title), evenset::tr (c.message, c.filling), c.type);
                alert.addButton (evenset::tr ("OK"), 1);
                const auto image = evenset::testing::renderComponent (alert, juce::Colours::black);
                evenset::testing::writePng (image, evenset::testing::renderedImagesFolder().getChildFile ("alert-" + what + ".png"));

                // Whole, in the column left of the text, with room around it.
                const auto area = EvensetLookAndFeel::getAlertIconArea (alert).getSmallestIntegerContainer();
                EXPECT_EQ (area.getWidth(), 48);
                EXPECT_TRUE (alert.getLocalBounds().reduced (8).contains (area)) << area.toString();
                EXPECT_LE (area.getRight(), 80);

                // Every pixel of the icon's colour lies in that area, and they fill a shape
                // as wide and as high as the area: none of it is cut off.
                const auto colour = c.type == juce::MessageBoxIconType::WarningIcon ? palette::red : palette::accent;
                const auto icon = boxAround (image, colour, 24);
                EXPECT_TRUE (area.expanded (1).contains (icon)) << icon.toString() << " in " << area.toString();
                EXPECT_GE (icon.getWidth(), 44) << icon.toString();
                EXPECT_GE (icon.getHeight(), 44) << icon.toString();
                EXPECT_GT (evenset::testing::countPixelsNear (image, area, colour, 24), 48 * 48 / 3);

                // The sign is cut out of it: the window's background shows in its middle.
                EXPECT_GT (evenset::testing::countPixelsNear (image, area.reduced (16), palette::card, 24), 10);
            }

            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

    evenset::setLanguage (0);
    evenset::setSkin (1);
}

// The size of the alert's X window, as another X client (a window manager) sees it.
juce::Point<int> windowSize (const juce::String& windowId)
{
    juce::Point<int> size;
    for (const auto& line : juce::StringArray::fromLines (
             evenset::fixtures::runTool ({ "xdotool", "getwindowgeometry", "--shell", windowId }).output))
    {
        if (line.startsWith ("WIDTH="))
            size.x = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        if (line.startsWith ("HEIGHT="))
            size.y = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
    }
    return size;
}

// The alert's X window as another client sees it: whether it has the size and the
// framework has drawn the alert into it, its background over most of the window. A
// window not drawn yet shows whatever the server left there. The capture is as large
// as the window.
bool isDrawnAtSize (const juce::String& windowId, juce::Point<int> size, juce::Colour background)
{
    juce::TemporaryFile capture (".png");
    if (! evenset::fixtures::runTool ({ "import", "-window", windowId, capture.getFile().getFullPathName() }).ok())
        return false;
    const auto image = juce::ImageFileFormat::loadFrom (capture.getFile());
    return image.isValid() && image.getWidth() == size.x && image.getHeight() == size.y
           && evenset::testing::countPixelsNear (image, image.getBounds(), background, 8) > size.x * size.y / 2;
}

// A window manager that takes a new window late can give it a size the framework asked
// for while it laid the alert out (the first one without the buttons, 50 x 110 px
// smaller): the alert goes back to its size, with its buttons inside it. Another client
// resizes the window, as the window manager does; X events reach the window as they do
// in the program.
TEST (AlertWindow, AShownAlertMadeSmallerByTheWindowSystemTakesItsSizeBack)
{
    struct Case
    {
        const char *title, *message, *button1, *button2;
        int numButtons;
    };
    const Case cases[] = {
        { "Updates", "Couldn't reach corvatine.invalid to check for updates. Please try again later.", "OK", "", 1 },
        { "Evenset", "%1 already exists. Do you want to replace it?", "Replace", "Cancel", 2 },
    };

    evenset::QueuedXEvents queuedXEvents;
    EvensetLookAndFeel lnf;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        std::unique_ptr<juce::AlertWindow> alert (lnf.createAlertWindow (
            c.title, juce::String (c.message).replace ("%1", "Night Set (Leveled).wav"), c.button1, c.button2, {},
            juce::MessageBoxIconType::WarningIcon, c.numButtons, nullptr));
        alert->setVisible (true);
        const auto shown = alert->getBounds().getBottomRight() - alert->getPosition();
        const auto windowId = juce::String ((juce::pointer_sized_uint) alert->getPeer()->getNativeHandle());

        bool shrank = false;
        struct Sizes : juce::ComponentListener
        {
            std::function<void()> onResize;
            void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
            {
                if (wasResized)
                    onResize();
            }
        } sizes;
        const auto size = [&] { return juce::Point<int> (alert->getWidth(), alert->getHeight()); };
        sizes.onResize = [&] { shrank = shrank || alert->getHeight() < shown.y; };
        alert->addComponentListener (&sizes);

        // The framework sends a window's bounds again whenever it draws into a fresh
        // image: the first time, and after a few idle seconds in which it let its image
        // go. A resize that reaches the server just before such a paint is undone before
        // the alert sees it. Another client sees the alert drawn, and at its size, before
        // it resizes it; when the window is back at the alert's size although the alert
        // never saw another, a later paint undid the resize, and it is made again.
        const auto background = alert->findColour (juce::AlertWindow::backgroundColourId);
        ASSERT_TRUE (evenset::fixtures::pumpMessagesUntil (
            [&] { return isDrawnAtSize (windowId, shown, background); }, 60000))
            << windowSize (windowId).toString();
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            ASSERT_TRUE (evenset::fixtures::runTool ({ "xdotool", "windowsize", windowId,
                                                       juce::String (shown.x - 50), juce::String (shown.y - 110) })
                             .ok());
            const bool settled = evenset::fixtures::pumpMessagesUntil (
                [&] { return shrank || windowSize (windowId) == shown; }, 60000);
            if (shrank || ! settled)
                break;
        }
        EXPECT_TRUE (shrank) << "the alert never saw itself made smaller";
        EXPECT_TRUE (evenset::fixtures::pumpMessagesUntil ([&] { return size() == shown; }, 60000))
            << size().toString() << ", shown as " << shown.toString();
        EXPECT_TRUE (evenset::fixtures::pumpMessagesUntil ([&] { return windowSize (windowId) == shown; }, 60000))
            << windowSize (windowId).toString();

        for (int i = 0; i < alert->getNumChildComponents(); ++i)
            if (auto* button = dynamic_cast<juce::TextButton*> (alert->getChildComponent (i)))
            {
                EXPECT_TRUE (alert->getLocalBounds().contains (button->getBounds())) << button->getButtonText();
            }

        alert->removeComponentListener (&sizes);
    }
}
} // namespace
