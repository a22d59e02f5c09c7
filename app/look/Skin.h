#pragma once

#include <juce_graphics/juce_graphics.h>

namespace evenset
{
// The colours of the current skin. Every painter reads them at paint time. Until the
// first setSkin every colour is transparent black and insetShadowAlpha is 0.25.
namespace palette
{
extern juce::Colour background;
extern juce::Colour rulerText;
extern juce::Colour originalBlue;
extern juce::Colour accent;
extern juce::Colour well;
extern juce::Colour playhead;
extern juce::Colour grid;
extern juce::Colour panel;
extern juce::Colour text;
extern juce::Colour card;
extern juce::Colour border;
extern juce::Colour red;
extern juce::Colour green;
extern juce::Colour accentDeep;
extern juce::Colour knobTop;
extern juce::Colour shadow;
extern juce::Colour knobBottom;
extern juce::Colour highlight;
extern juce::Colour targetText;
extern juce::Colour textDim;
extern juce::Colour knobPointer;
extern juce::Colour knobTrack;
extern juce::Colour cardTop;
extern float insetShadowAlpha;
} // namespace palette

// Skin indices: 0 light, 1 medium (wood), 2 dark.
// Stores the index and writes every palette entry of that skin; any index other than
// 0 and 1 gets the dark colours. Repaints nothing.
void setSkin (int skin);
int getSkin();

// The skin's name as the skin menu shows it, translated.
juce::String getSkinName (int skin);
} // namespace evenset
