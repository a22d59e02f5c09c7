// Prints what the generated images and the busiest painters cost: the grain, each
// skin's background tile, the logo pair, the busy overlay (a progress tick, which
// repaints the bar and its row, and a whole frame), the output meter, and a raised
// card and an inset panel.
#include "app/look/EvensetLookAndFeel.h"
#include "app/look/Logo.h"
#include "app/look/Painters.h"
#include "app/look/Skin.h"
#include "app/look/Textures.h"
#include "app/views/BusyOverlay.h"
#include "app/views/OutputMeter.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{
template <typename Work>
double millisecondsPerRun (int runs, Work&& work)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (int i = 0; i < runs; ++i)
        work();

    return (juce::Time::getMillisecondCounterHiRes() - start) / runs;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;

    std::printf ("grain 256x256:            %8.2f ms\n", millisecondsPerRun (5, [] { evenset::createGrainTexture(); }));

    for (int skin : evenset::allSkins)
    {
        evenset::setSkin (skin);
        std::printf ("background tile, skin %d:  %8.2f ms\n", skin,
                     millisecondsPerRun (3, [] { evenset::createBackgroundTexture(); }));
    }

    std::printf ("logo pair (first call):   %8.2f ms\n", millisecondsPerRun (1, [] { evenset::getLogoImage(); }));

    evenset::setSkin (evenset::mediumSkin);
    juce::Image frame (juce::Image::ARGB, 1148, 464, true);

    EvensetLookAndFeel lnf;
    BusyOverlay overlay;
    overlay.setLookAndFeel (&lnf);
    overlay.setSize (1148, 464);
    overlay.show ("Measuring", "set.flac");
    overlay.setProgress (0.4);
    const auto tickArea = overlay.getProgressArea();

    std::printf ("busy overlay, first frame: %8.3f ms (builds the kept card)\n", millisecondsPerRun (1, [&]
    {
        juce::Graphics g (frame);
        overlay.paintEntireComponent (g, false);
    }));

    std::printf ("busy overlay, whole frame: %8.3f ms (goal 2 ms)\n", millisecondsPerRun (200, [&]
    {
        juce::Graphics g (frame);
        overlay.paintEntireComponent (g, false);
    }));

    std::printf ("busy overlay, progress tick: %6.3f ms (goal 2 ms)\n", millisecondsPerRun (200, [&]
    {
        juce::Graphics g (frame);
        g.reduceClipRegion (tickArea);
        overlay.paintEntireComponent (g, false);
    }));

    // The meter as the main window sizes it, while a set plays with its plan.
    OutputMeter meter;
    meter.setSize (168, 464);
    meter.setWholeSet (-9.8f, -1.2f, -10.0f, -1.0f);
    meter.setLevels (-0.4f, -2.5f, -9.1f, -9.7f);
    juce::Image meterFrame (juce::Image::ARGB, 168, 464, true);

    for (int skin : evenset::allSkins)
    {
        evenset::setSkin (skin);
        std::printf ("output meter, skin %d:     %8.3f ms (goal 1 ms)\n", skin, millisecondsPerRun (500, [&]
        {
            juce::Graphics g (meterFrame);
            meter.paintEntireComponent (g, false);
        }));
    }

    std::printf ("raised card 560x200:      %8.3f ms\n", millisecondsPerRun (200, [&]
    {
        juce::Graphics g (frame);
        evenset::drawRaisedCard (g, { 20.0f, 20.0f, 560.0f, 200.0f }, 12.0f);
    }));

    std::printf ("inset panel 560x200:      %8.3f ms\n", millisecondsPerRun (200, [&]
    {
        juce::Graphics g (frame);
        evenset::drawInsetPanel (g, { 20.0f, 20.0f, 560.0f, 200.0f }, 10.0f);
    }));
    overlay.setLookAndFeel (nullptr);
    return 0;
}
