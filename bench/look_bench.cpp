// Prints what the generated images and the busiest painters cost: the grain, each
// skin's background tile, the logo pair, and one frame of the busy overlay's card
// (what every progress tick repaints) and of a raised card.
#include "app/look/Logo.h"
#include "app/look/Painters.h"
#include "app/look/Skin.h"
#include "app/look/Textures.h"
#include "app/views/BusyOverlay.h"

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

    for (int skin : { 0, 1, 2 })
    {
        evenset::setSkin (skin);
        std::printf ("background tile, skin %d:  %8.2f ms\n", skin,
                     millisecondsPerRun (3, [] { evenset::createBackgroundTexture(); }));
    }

    std::printf ("logo pair (first call):   %8.2f ms\n", millisecondsPerRun (1, [] { evenset::getLogoImage(); }));

    evenset::setSkin (1);
    juce::Image frame (juce::Image::ARGB, 1148, 464, true);

    BusyOverlay overlay;
    overlay.setSize (1148, 464);
    overlay.show ("Measuring", "set.flac");
    overlay.setProgress (0.4);
    const auto card = overlay.getCardBounds();

    std::printf ("busy overlay card frame:  %8.3f ms\n", millisecondsPerRun (200, [&]
    {
        juce::Graphics g (frame);
        g.reduceClipRegion (card);
        overlay.paintEntireComponent (g, false);
    }));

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
    return 0;
}
