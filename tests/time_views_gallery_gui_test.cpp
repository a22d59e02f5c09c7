// Renders the ride view and the cut view of a recorded set, at the size the main window
// gives them, in each skin and both languages, into PNG files beside the test programs
// (build/tests/rendered/), to be looked at: the ride view and the before/after view with
// the leveled and with the original version heard, the ride view zoomed in with its
// scrollbar and the readout under the pointer, the cut view with its handles moved and the
// playhead and with its handles close together, and both in the smallest window.
#include "app/look/EvensetLookAndFeel.h"
#include "app/look/Skin.h"
#include "app/look/Textures.h"
#include "app/views/CutView.h"
#include "app/views/RideView.h"
#include "engine/TextLookup.h"
#include "support/ComponentRendering.h"
#include "support/SetRecording.h"

#include <gtest/gtest.h>

namespace
{
using evenset::fixtures::setRecording;
namespace setTimes = evenset::fixtures::setTimes;

// The view area of the main window at its starting size of 1180 x 780, and at its
// smallest, 1000 x 700.
constexpr int viewWidth = 968, viewHeight = 426;
constexpr int smallWidth = 788, smallHeight = 346;

// The view over the skin's background, as the main window shows it.
juce::Image render (juce::Component& view)
{
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    juce::Graphics g (image);
    g.setTiledImageFill (evenset::getBackgroundTexture(), -16, -110, 1.0f);
    g.fillAll();
    view.paintEntireComponent (g, false);
    return image;
}

void write (const juce::Image& image, const juce::String& name)
{
    const auto file = evenset::testing::renderedImagesFolder().getChildFile (name + ".png");
    ASSERT_TRUE (evenset::testing::writePng (image, file)) << file.getFullPathName();
}

void hoverAt (juce::Component& view, float x, float y)
{
    view.mouseMove (evenset::testing::mouseEventAt (view, { x, y }, {}, 0, { x, y }));
}

struct Language
{
    int index;
    const char* name;
};

TEST (TimeViewsGallery, RendersBothViewsInEachSkinAndLanguage)
{
    const auto& set = setRecording();
    ASSERT_NE (set.plan, nullptr);

    evenset::setSkin (1);
    EvensetLookAndFeel lnf;
    RideView ride;
    CutView cut;
    ride.setLookAndFeel (&lnf);
    cut.setLookAndFeel (&lnf);
    ride.setSize (viewWidth, viewHeight);
    cut.setSize (viewWidth, viewHeight);

    const char* skins[] = { "light", "medium", "dark" };
    for (const auto language : { Language { 0, "en" }, Language { 1, "es" } })
        for (int skin : { 0, 1, 2 })
        {
            evenset::setLanguage (language.index);
            evenset::setSkin (skin);
            lnf.applySkinColours();
            const auto suffix = juce::String ("-") + skins[skin] + "-" + language.name;

            ride.setAnalysis (set.analysis);
            ride.setPlan (set.plan);
            ride.setPlayhead (setTimes::breakdown + 5.0);
            for (int mode : { 0, 1 })
                for (bool leveled : { true, false })
                {
                    ride.setMode (mode);
                    ride.setLeveledHeard (leveled);
                    write (render (ride), juce::String (mode == 0 ? "ride-view" : "before-after")
                                              + (leveled ? "-leveled" : "-original") + suffix);
                }

            // Zoomed to a minute around the breakdown, the pointer over it.
            ride.setMode (0);
            ride.setLeveledHeard (true);
            ride.setViewRange (setTimes::breakdown - 30.0, 60.0);
            hoverAt (ride, ride.timeToX (setTimes::breakdown + 12.0), 60.0f);
            write (render (ride), "ride-view-zoomed" + suffix);
            ride.setMode (1);
            hoverAt (ride, ride.timeToX (setTimes::breakdown - 20.0), 200.0f);
            write (render (ride), "before-after-zoomed" + suffix);
            ride.mouseExit (evenset::testing::mouseEventAt (ride, { -1.0f, -1.0f }, {}, 0, { -1.0f, -1.0f }));

            cut.setAnalysis (set.analysis);
            cut.updateTexts();
            cut.setResetEnabled (true);
            cut.setCut (setTimes::trackA - 1.0, setTimes::tail + 1.0);
            cut.setPlayhead (setTimes::trackC);
            write (render (cut), "cut-view" + suffix);

            // The handles 10 s apart: their times stand outside them.
            cut.setCut (setTimes::trackC, setTimes::trackC + 10.0);
            write (render (cut), "cut-view-close-handles" + suffix);

            cut.setViewRange (setTimes::tail - 40.0, 50.0);
            cut.setPlayhead (setTimes::tail - 12.0);
            write (render (cut), "cut-view-zoomed" + suffix);

            // In the smallest window the cut view's readout takes two lines.
            ride.setSize (smallWidth, smallHeight);
            cut.setSize (smallWidth, smallHeight);
            ride.setMode (0);
            ride.showWhole();
            write (render (ride), "ride-view-small" + suffix);
            cut.showWhole();
            write (render (cut), "cut-view-small" + suffix);
            ride.setSize (viewWidth, viewHeight);
            cut.setSize (viewWidth, viewHeight);
        }

    evenset::setLanguage (0);
    ride.setLookAndFeel (nullptr);
    cut.setLookAndFeel (nullptr);
}
} // namespace
