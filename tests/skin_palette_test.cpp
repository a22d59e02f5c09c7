/*
 * Checks the global skin palette: evenset::setSkin rewrites every colour role in evenset::palette
 * plus insetShadowAlpha, and getSkin and getSkinName report on the chosen index. A shared table
 * pairs each role's name and the address of its palette colour with the ARGB value expected on
 * skins 0, 1 and 2. Each test reads the colours through those pointers after a setSkin call. The
 * first test depends on no skin having been set yet in its process.
 */
#include "app/look/Skin.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
namespace palette = evenset::palette;

// Holding the colour's address rather than a copy lets a test read whatever the most recent
// setSkin wrote there.
struct Role
{
    const char* name;
    const juce::Colour* colour;
    juce::uint32 light, medium, dark;
};

// Every colour role with its value on the light, medium (wood) and dark skin.
const std::vector<Role>& roles()
{
    // Built once on first call; adding a role here also needs the count of 23 asserted in
    // EachSkinWritesAllItsColours raised.
    static const std::vector<Role> table = {
        { "background", &palette::background, 0xffeeebe4, 0xffc99653, 0xff141418 },
        { "rulerText", &palette::rulerText, 0xff7c7782, 0xff5a3c1e, 0xff8a8690 },
        { "originalBlue", &palette::originalBlue, 0xff4b6fdb, 0xff92c4ea, 0xff86a0ff },
        { "accent", &palette::accent, 0xffee7518, 0xfff4b52f, 0xffff8a2f },
        { "well", &palette::well, 0xffe4e0d7, 0xff15100b, 0xff0a0a0d },
        { "playhead", &palette::playhead, 0xff25222b, 0xfffff6e2, 0xffffffff },
        { "grid", &palette::grid, 0x15000000, 0x18f5e7c9, 0x16ffffff },
        { "panel", &palette::panel, 0xfffbfaf7, 0xff1f1710, 0xff111115 },
        { "text", &palette::text, 0xff25222b, 0xfff5e7c9, 0xffe8e4dc },
        { "card", &palette::card, 0xfff6f4ef, 0xff2d2218, 0xff1d1d23 },
        { "border", &palette::border, 0xffd6d1c6, 0xff4d3a27, 0xff2e2e37 },
        { "red", &palette::red, 0xffe03838, 0xffff5b3d, 0xffff4a4a },
        { "green", &palette::green, 0xff1c9a5e, 0xff97d77c, 0xff58e0a0 },
        { "accentDeep", &palette::accentDeep, 0xffee7518, 0xff6e2f0c, 0xffff8a2f },
        { "knobTop", &palette::knobTop, 0xffffffff, 0xff4c3a27, 0xff36363e },
        { "shadow", &palette::shadow, 0x29000000, 0x73000000, 0x99000000 },
        { "knobBottom", &palette::knobBottom, 0xffe1ddd4, 0xff221911, 0xff19191e },
        { "highlight", &palette::highlight, 0xe6ffffff, 0x12ffffff, 0x0fffffff },
        { "targetText", &palette::targetText, 0xff25222b, 0xff2a1a0b, 0xffe8e4dc },
        { "textDim", &palette::textDim, 0xff7c7782, 0xffb59e7b, 0xff8a8690 },
        { "knobPointer", &palette::knobPointer, 0xff25222b, 0xfff5e7c9, 0xffe8e4dc },
        { "knobTrack", &palette::knobTrack, 0xffdcd7cd, 0xff17110b, 0xff111115 },
        { "cardTop", &palette::cardTop, 0xffffffff, 0xff3a2d20, 0xff25252c },
    };
    return table;
}

// Each test runs in a process of its own, so this one sees the palette before any
// skin was set.
TEST (SkinPalette, BeforeAnySkinEveryColourIsTransparentBlack)
{
    // Before any setSkin the index reads 0, every colour is zero ARGB, and insetShadowAlpha
    // already holds 0.25, a value neither skin branch writes (0.07 or 0.35).
    EXPECT_EQ (evenset::getSkin(), 0);
    EXPECT_FLOAT_EQ (palette::insetShadowAlpha, 0.25f);

    for (const auto& role : roles())
        EXPECT_EQ (role.colour->getARGB(), 0x00000000u) << role.name;
}

TEST (SkinPalette, EachSkinWritesAllItsColours)
{
    // Guards the table itself, so a role dropped from it fails here instead of going unchecked.
    ASSERT_EQ (roles().size(), 23u);

    // From dark to light and back, so a role that a skin forgets to write shows up.
    for (int skin : { 2, 0, 1, 2, 1, 0 })
    {
        evenset::setSkin (skin);
        EXPECT_EQ (evenset::getSkin(), skin);

        for (const auto& role : roles())
        {
            // Skin 0 takes the light column, 1 the medium column and any other index the dark one,
            // e.g. skin 2 expects red to be 0xffff4a4a.
            const auto want = skin == 0 ? role.light : (skin == 1 ? role.medium : role.dark);
            EXPECT_EQ (role.colour->getARGB(), want) << role.name << " on skin " << skin;
        }

        // Only the light skin writes 0.07; medium and dark both write 0.35.
        EXPECT_FLOAT_EQ (palette::insetShadowAlpha, skin == 0 ? 0.07f : 0.35f) << skin;
    }
}

TEST (SkinPalette, AnIndexBeyondTheThreeSkinsPaintsDark)
{
    // The index is stored as given, not clamped, yet the colours follow the dark column: red is
    // the dark 0xffff4a4a and playhead equals juce white, matching the dark 0xffffffff.
    evenset::setSkin (7);
    EXPECT_EQ (evenset::getSkin(), 7);
    EXPECT_EQ (palette::red.getARGB(), 0xffff4a4au);
    EXPECT_EQ (palette::playhead, juce::Colours::white);
}

TEST (SkinPalette, SkinNamesAreLightMediumAndDarkForEveryOtherIndex)
{
    EXPECT_EQ (evenset::getSkinName (0), "Light");
    EXPECT_EQ (evenset::getSkinName (1), "Medium (wood)");

    // Negative and large indexes fall to "Dark" just like 2.
    for (int skin : { 2, 3, -1, 100 })
        EXPECT_EQ (evenset::getSkinName (skin), "Dark") << skin;
}
} // namespace
