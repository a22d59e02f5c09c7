#pragma once

#include <juce_graphics/juce_graphics.h>

namespace evenset
{
// The one typeface every text of the application is painted in: the bold sans-serif
// font carried in the program's data, parsed on the first call and kept until JUCE
// shuts down. Every call returns another reference to the same typeface.
juce::Typeface::Ptr getAppTypeface();

// A font of the application typeface at the given height; nothing else is set.
juce::Font makeAppFont (float height);
} // namespace evenset
