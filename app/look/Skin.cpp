/*
 * Holds the current skin index and the palette globals that painters read. setSkin copies one row
 * of the table below into those globals. The rows are light, medium and dark, and each lists its
 * values in the struct's field order. A new colour role therefore needs a field, a value in all
 * three rows, and a matching palette entry with its copy in setSkin.
 */
#include "app/look/Skin.h"

#include "engine/TextLookup.h"

namespace evenset
{
namespace palette
{
juce::Colour background;
juce::Colour rulerText;
juce::Colour originalBlue;
juce::Colour accent;
juce::Colour well;
juce::Colour playhead;
juce::Colour grid;
juce::Colour panel;
juce::Colour text;
juce::Colour card;
juce::Colour border;
juce::Colour red;
juce::Colour green;
juce::Colour accentDeep;
juce::Colour knobTop;
juce::Colour shadow;
juce::Colour knobBottom;
juce::Colour highlight;
juce::Colour targetText;
juce::Colour textDim;
juce::Colour knobPointer;
juce::Colour knobTrack;
juce::Colour cardTop;
float insetShadowAlpha = 0.25f;
} // namespace palette

namespace
{
// Starts as light, though the palette is unset until setSkin runs. getSkin can report lightSkin
// before any light colour is in place.
int currentSkin = lightSkin;

struct SkinColours
{
    // 0xAARRGGBB words as juce::Colour reads them: 0x15000000 is black at alpha 21 of 255.
    juce::uint32 background, rulerText, originalBlue, accent, well, playhead, grid, panel,
        text, card, border, red, green, accentDeep, knobTop, shadow, knobBottom, highlight,
        targetText, textDim, knobPointer, knobTrack, cardTop;
    float insetShadowAlpha;
};

// Light, medium (wood) and dark, each role in the order of the struct.
const SkinColours skins[3] = {
    { 0xffeeebe4, 0xff7c7782, 0xff4b6fdb, 0xffee7518, 0xffe4e0d7, 0xff25222b, 0x15000000,
      0xfffbfaf7, 0xff25222b, 0xfff6f4ef, 0xffd6d1c6, 0xffe03838, 0xff1c9a5e, 0xffee7518,
      0xffffffff, 0x29000000, 0xffe1ddd4, 0xe6ffffff, 0xff25222b, 0xff7c7782, 0xff25222b,
      0xffdcd7cd, 0xffffffff, 0.07f },
    { 0xffc99653, 0xff5a3c1e, 0xff92c4ea, 0xfff4b52f, 0xff15100b, 0xfffff6e2, 0x18f5e7c9,
      0xff1f1710, 0xfff5e7c9, 0xff2d2218, 0xff4d3a27, 0xffff5b3d, 0xff97d77c, 0xff6e2f0c,
      0xff4c3a27, 0x73000000, 0xff221911, 0x12ffffff, 0xff2a1a0b, 0xffb59e7b, 0xfff5e7c9,
      0xff17110b, 0xff3a2d20, 0.35f },
    { 0xff141418, 0xff8a8690, 0xff86a0ff, 0xffff8a2f, 0xff0a0a0d, 0xffffffff, 0x16ffffff,
      0xff111115, 0xffe8e4dc, 0xff1d1d23, 0xff2e2e37, 0xffff4a4a, 0xff58e0a0, 0xffff8a2f,
      0xff36363e, 0x99000000, 0xff19191e, 0x0fffffff, 0xffe8e4dc, 0xff8a8690, 0xffe8e4dc,
      0xff111115, 0xff25252c, 0.35f },
};
} // namespace

void setSkin (int skin)
{
    // The raw index is kept, so getSkin returns exactly what was passed. An index that is neither
    // light nor medium gets the dark row.
    currentSkin = skin;
    const auto& s = skins[skin == lightSkin || skin == mediumSkin ? skin : darkSkin];

    palette::background = juce::Colour (s.background);
    palette::rulerText = juce::Colour (s.rulerText);
    palette::originalBlue = juce::Colour (s.originalBlue);
    palette::accent = juce::Colour (s.accent);
    palette::well = juce::Colour (s.well);
    palette::playhead = juce::Colour (s.playhead);
    palette::grid = juce::Colour (s.grid);
    palette::panel = juce::Colour (s.panel);
    palette::text = juce::Colour (s.text);
    palette::card = juce::Colour (s.card);
    palette::border = juce::Colour (s.border);
    palette::red = juce::Colour (s.red);
    palette::green = juce::Colour (s.green);
    palette::accentDeep = juce::Colour (s.accentDeep);
    palette::knobTop = juce::Colour (s.knobTop);
    palette::shadow = juce::Colour (s.shadow);
    palette::knobBottom = juce::Colour (s.knobBottom);
    palette::highlight = juce::Colour (s.highlight);
    palette::targetText = juce::Colour (s.targetText);
    palette::textDim = juce::Colour (s.textDim);
    palette::knobPointer = juce::Colour (s.knobPointer);
    palette::knobTrack = juce::Colour (s.knobTrack);
    palette::cardTop = juce::Colour (s.cardTop);
    palette::insetShadowAlpha = s.insetShadowAlpha;
}

int getSkin()
{
    return currentSkin;
}

juce::String getSkinName (int skin)
{
    if (skin == lightSkin)
        return tr ("Light");

    if (skin == mediumSkin)
        return tr ("Medium (wood)");

    // Any index other than light or medium is named Dark, matching the colours setSkin gives it.
    return tr ("Dark");
}

juce::Colour textOnAccent()
{
    return getSkin() == mediumSkin ? juce::Colour (0xff24180c) : juce::Colour (0xff000000);
}
} // namespace evenset
