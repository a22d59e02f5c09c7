#include "app/look/AppFont.h"
#include "app/look/ValueFormatting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
// Expected texts are written with "-" for the true minus sign U+2212 and turned into
// it here, so a hyphen-minus in a result fails.
juce::String expected (const char* text)
{
    return juce::String::fromUTF8 (text).replace ("-", juce::String::charToString ((juce::juce_wchar) 0x2212));
}

struct TimeCase
{
    double seconds;
    bool forceHours;
    const char* text;
};

TEST (ValueFormatting, TimesAreFlooredWithHoursWhenNeededOrForced)
{
    const TimeCase cases[] = {
        { 0.0, false, "0:00" },          { 59.99, false, "0:59" },      { 61.0, false, "1:01" },
        { 3599.5, false, "59:59" },      { 3600.0, false, "1:00:00" },  { 36000.0, false, "10:00:00" },
        { -5.0, false, "0:00" },         { 75.0, true, "0:01:15" },     { 0.0, true, "0:00:00" },
        { 3661.9, false, "1:01:01" },    { 600.0, false, "10:00" },     { 86399.0, false, "23:59:59" },
        { std::nan (""), false, "0:00" }, { -1.0e300, true, "0:00:00" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (evenset::formatTime (c.seconds, c.forceHours), c.text) << c.seconds << " " << c.forceHours;
}

TEST (ValueFormatting, TenthsAreTruncatedAndNeverRollTheSecondsOver)
{
    const TimeCase cases[] = {
        { 1.25, false, "0:01.2" },   { 59.95, false, "0:59.9" },  { -2.0, false, "0:00.0" },
        { 2.3, false, "0:02.2" },    { 3599.99, false, "59:59.9" }, { 3600.05, true, "1:00:00.0" },
        { 12.0, true, "0:00:12.0" }, { 0.999, false, "0:00.9" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (evenset::formatTimeTenths (c.seconds, c.forceHours), c.text) << c.seconds;
}

TEST (ValueFormatting, TimesBeyondTheIntRangeStayWellFormed)
{
    // What such times print is open; they must not be garbage or wrap negative.
    for (auto seconds : { 1.0e12, std::numeric_limits<double>::infinity() })
    {
        const auto text = evenset::formatTimeTenths (seconds, false);
        EXPECT_FALSE (text.containsChar ('-')) << text;
        EXPECT_TRUE (text.matchesWildcard ("*:??:??.?", false)) << text;
    }
}

struct DbCase
{
    float value;
    int decimals;
    const char* text;
};

TEST (ValueFormatting, DbUsesTheTrueMinusSignDecidedBeforeRounding)
{
    const DbCase cases[] = {
        { -6.0f, 1, "-6.0" },  { 0.0f, 1, "0.0" },    { -0.0f, 1, "0.0" },   { -0.04f, 1, "-0.0" },
        { 12.34f, 1, "12.3" }, { -14.0f, 0, "-14" },  { 6.0f, 0, "6" },      { 2.5f, 0, "2.5" },
        { 3.0f, 1, "3.0" },    { -0.05f, 2, "-0.05" }, { 0.0f, 0, "0" },     { -23.95f, 1, "-24.0" },
        { 1.25f, 1, "1.2" },   { -120.0f, 1, "-120.0" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (evenset::formatDb (c.value, c.decimals), expected (c.text)) << c.value << " " << c.decimals;
}

TEST (ValueFormatting, SignedDbShowsPlusOrMinusUnlessItPrintsAsZero)
{
    const DbCase cases[] = {
        { 2.34f, 1, "+2.3" }, { -2.34f, 1, "-2.3" }, { 0.0f, 1, "0.0" }, { -0.04f, 1, "0.0" },
        { 0.04f, 1, "0.0" },  { 3.0f, 0, "+3" },     { -6.0f, 0, "-6" }, { 0.0f, 0, "0" },
        { -0.0f, 1, "0.0" },  { 0.05f, 1, "+0.1" },  { -0.06f, 1, "-0.1" }, { 0.4f, 0, "+0.4" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (evenset::formatSignedDb (c.value, c.decimals), expected (c.text)) << c.value << " " << c.decimals;
}

// The framework makes its list of the system's fonts with the first typeface; every
// text is in the embedded one, so that list is made without reading the font folders,
// and the variable that keeps them out is gone again for the programs started later.
TEST (AppFont, TheEmbeddedTypefaceIsMadeWithoutReadingTheSystemsFonts)
{
    ASSERT_EQ (std::getenv ("JUCE_FONT_PATH"), nullptr);
    ASSERT_NE (evenset::getAppTypeface(), nullptr);
    EXPECT_TRUE (juce::Font::findAllTypefaceNames().isEmpty());
    EXPECT_EQ (std::getenv ("JUCE_FONT_PATH"), nullptr);
}

TEST (AppFont, OneEmbeddedBoldTypefaceServesEveryFont)
{
    const auto first = evenset::getAppTypeface();
    const auto second = evenset::getAppTypeface();

    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first.get(), second.get());
    EXPECT_EQ (first->getName(), "Inter");
    EXPECT_EQ (first->getStyle(), "Bold");

    const auto font = evenset::makeAppFont (13.5f);
    EXPECT_FLOAT_EQ (font.getHeight(), 13.5f);
    EXPECT_EQ (font.getTypefacePtr().get(), first.get());
    EXPECT_FALSE (font.isItalic());
    EXPECT_FLOAT_EQ (font.getHorizontalScale(), 1.0f);
    EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.0f);

    // The typeface covers the characters the texts use: each has an outline of its own,
    // not the box the font draws for a character it lacks (here a CJK ideograph).
    const auto outlineBounds = [&font] (juce::juce_wchar c)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, juce::String::charToString (c), 0.0f, 0.0f);
        juce::Path path;
        glyphs.createPath (path);
        return path.getBounds();
    };
    const auto missing = outlineBounds (0x4e00);

    for (juce::juce_wchar c : { 0x2212, 0x00b7, 0x2713, 0x00bd, 0x00bc, 0x00bf, 0x00f1, 0x00e9, 0x00b1, 0x00c1 })
    {
        const auto bounds = outlineBounds (c);
        EXPECT_FALSE (bounds.isEmpty()) << "U+" << juce::String::toHexString ((int) c);
        EXPECT_NE (bounds, missing) << "U+" << juce::String::toHexString ((int) c);
    }
}
} // namespace
