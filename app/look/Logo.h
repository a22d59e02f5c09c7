#pragma once

#include <juce_graphics/juce_graphics.h>

namespace evenset
{
// The embedded logo as decoded, or its variant for the dark skin while skin 2 is
// current. Both are built on the first call and kept until exit.
juce::Image getLogoImage();

// The dark-skin variant of a logo: a separate ARGB copy in which every visible pixel
// of dark, nearly grey ink (max(r, g, b) < 110 and max - min < 30) turns 0xf2eee6 with
// its alpha kept. Coloured and light pixels stay. The source image is not changed.
juce::Image makeDarkSkinLogo (const juce::Image& logo);
} // namespace evenset
