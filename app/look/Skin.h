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

// The skin indices that setSkin takes and getSkin gives.
inline constexpr int lightSkin = 0;
inline constexpr int mediumSkin = 1; // wood
inline constexpr int darkSkin = 2;
inline constexpr int allSkins[] = { lightSkin, mediumSkin, darkSkin };

// Stores the index and writes every palette entry of that skin; any index other than
// lightSkin and mediumSkin gets the dark colours. Repaints nothing.
void setSkin (int skin);
int getSkin();

// The skin's name as the skin menu shows it, translated.
juce::String getSkinName (int skin);

// The colour of text drawn on the accent: dark brown on the medium (wood) skin, black on
// the others.
juce::Colour textOnAccent();
} // namespace evenset
