#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace evenset
{
// Sets up the rotary slider inside a Knob or MiniKnob: drag up or right to raise,
// no text box, the given range and default value (also what a double-click or
// Alt-click returns to), a 270 degree sweep from the lower left over the top to the
// lower right, no keyboard focus. A skewed slider puts (minimum + maximum) / 4 at the
// middle of its travel: 15 for a range of 0 to 60. dragPixels is the drag distance
// over the whole range. Every change of the value repaints the owner (its value text
// follows) and then calls onChange, the owner's member, when it is set. A value that is
// not a finite number is not taken: the slider stays where it was.
void setUpKnobSlider (juce::Slider& slider, double minimum, double maximum, double interval, double defaultValue,
                      bool skewed, int dragPixels, juce::Component& owner,
                      const std::function<void()>& onChange);
} // namespace evenset
