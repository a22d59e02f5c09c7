#pragma once

#include <juce_core/juce_core.h>

namespace evenset
{
// m:ss, or h:mm:ss from one hour on or when forceHours is set. The time is floored to
// whole seconds; negative values and NaN print as zero.
juce::String formatTime (double seconds, bool forceHours);

// formatTime followed by "." and the tenths digit, truncated, so the seconds never
// roll over because of the tenths.
juce::String formatTimeTenths (double seconds, bool forceHours);

// A level with the given number of decimals (0 or less: up to six significant digits,
// no trailing zeros); a negative value gets a true minus sign (U+2212).
juce::String formatDb (float value, int decimals);

// As formatDb, with "+" before a positive value; a value that prints as zero has no sign.
juce::String formatSignedDb (float value, int decimals);
} // namespace evenset
