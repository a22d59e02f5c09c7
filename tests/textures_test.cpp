/*
 * Tests the generated images of the look: the noise grid behind the textures, the grain overlay,
 * each skin's background tile, and the logo's variant for the dark skin. samePixels and pixelHash
 * compare or fingerprint pixel bytes row by row, so checks of sameness and difference rest on
 * exact bytes, while other checks replay the same juce::Random sequences to predict each value.
 * The skin is global state, so each test that depends on it sets the one it needs first, and the
 * getters are checked to hand back one kept image across calls.
 */
#include "app/look/Logo.h"
#include "app/look/Skin.h"
#include "app/look/Textures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // Format and size must match first, since each row's width times pixel stride bytes are then
    // read from both images; padding past a row's last pixel is left out.
    if (a.getFormat() != b.getFormat() || a.getBounds() != b.getBounds())
        return false;

    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < da.height; ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (da.width * da.pixelStride)) != 0)
            return false;

    return true;
}

// A fingerprint of an image's pixels (FNV-1a over its bytes), so two images can be
// told apart and an image can be checked for change.
juce::uint64 pixelHash (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    juce::uint64 hash = 14695981039346656037ull;

    for (int y = 0; y < data.height; ++y)
    {
        const auto* line = data.getLinePointer (y);

        // Like samePixels, only each row's pixel bytes are hashed, so padding between rows cannot
        // change the result.
        for (int i = 0; i < data.width * data.pixelStride; ++i)
            hash = (hash ^ line[i]) * 1099511628211ull;
    }

    return hash;
}

TEST (NoiseGrid, ValuesComeInIndexOrderAndIndicesWrap)
{
    // A second generator with the same seed replays the draws the grid should have taken, one per
    // value in index order, each mapped from [0, 1) to [-1, 1).
    juce::Random reference (5);
    juce::Random random (5);
    const evenset::NoiseGrid grid (3, 2, random);

    ASSERT_EQ (grid.values.size(), 6u);

    for (int i = 0; i < 6; ++i)
    {
        const auto v = grid.values[(size_t) i];
        EXPECT_FLOAT_EQ (v, reference.nextFloat() * 2.0f - 1.0f);
        EXPECT_GE (v, -1.0f);
        EXPECT_LT (v, 1.0f);
    }

    // Indices wrap on both axes, negative ones too: with width 3 and height 2, (4, 3) and (-2, -1)
    // both wrap to (1, 1), index 1 * 3 + 1 = 4, while (-3, -2) wraps to (0, 0).
    EXPECT_EQ (grid.at (1, 1), grid.values[4]);
    EXPECT_EQ (grid.at (4, 3), grid.values[4]);
    EXPECT_EQ (grid.at (-2, -1), grid.values[4]);
    EXPECT_EQ (grid.at (-3, -2), grid.values[0]);
    EXPECT_EQ (grid.at (2, 0), grid.values[2]);
}

TEST (NoiseGrid, SamplesHitTheGridAtCellCornersAndTileSeamlessly)
{
    juce::Random random (9);
    const evenset::NoiseGrid grid (8, 4, random);

    // A 512-pixel tile spans the grid once: cells are 64 x 128 pixels.
    EXPECT_FLOAT_EQ (grid.sample (0.0f, 0.0f), grid.at (0, 0));
    // Corner (3, 2) lies at pixel (192, 256).
    EXPECT_FLOAT_EQ (grid.sample (64.0f * 3, 128.0f * 2), grid.at (3, 2));

    // Halfway between two corners the smoothstep weight is one half.
    EXPECT_NEAR (grid.sample (32.0f, 0.0f), 0.5f * (grid.at (0, 0) + grid.at (1, 0)), 1.0e-6f);

    // Sampling one tile width on, at 512, must give what sampling at 0 gives, along either axis.
    for (float t : { 0.0f, 17.0f, 200.5f, 511.0f })
    {
        EXPECT_NEAR (grid.sample (512.0f, t), grid.sample (0.0f, t), 1.0e-6f) << t;
        EXPECT_NEAR (grid.sample (t, 512.0f), grid.sample (t, 0.0f), 1.0e-6f) << t;
    }
}

TEST (Textures, GrainIsTheSameOnEveryRunAndFaint)
{
    const auto a = evenset::createGrainTexture();
    const auto b = evenset::createGrainTexture();

    ASSERT_EQ (a.getFormat(), juce::Image::ARGB);
    ASSERT_EQ (a.getWidth(), 256);
    ASSERT_EQ (a.getHeight(), 256);
    EXPECT_TRUE (samePixels (a, b));
    // The getter hands back one kept image, the same object on each call, matching a freshly built
    // one.
    EXPECT_EQ (&evenset::getGrainTexture(), &evenset::getGrainTexture());
    EXPECT_TRUE (samePixels (evenset::getGrainTexture(), a));

    // Pixel (x, y) is the (256 y + x)-th draw of a generator seeded with 44.
    juce::Random random (44);
    int maxAlpha = 0, white = 0, black = 0;

    for (int y = 0; y < 256; ++y)
    {
        for (int x = 0; x < 256; ++x)
        {
            const auto v = 2.0f * random.nextFloat() - 1.0f;
            const auto pixel = a.getPixelAt (x, y);
            const auto alpha = (int) pixel.getAlpha();
            maxAlpha = std::max (maxAlpha, alpha);
            // The largest |v| is just under 1, giving at most 0.045 * 255 = 11.475, which rounds
            // to the 11 checked below.
            ASSERT_EQ (alpha, juce::roundToInt (std::abs (v) * 0.045f * 255.0f)) << x << "," << y;

            if (alpha > 0)
                (pixel.getRed() > 128 ? white : black) += 1;

            // White stands for a positive draw and black for a negative one; the sign is checked
            // only above alpha 3, leaving the faintest pixels out.
            if (alpha > 3)
            {
                ASSERT_EQ (pixel.getRed() > 128, v > 0.0f) << x << "," << y;
            }
        }
    }

    EXPECT_EQ (maxAlpha, 11);
    // Out of 65536 pixels, both shades must be common, so neither sign of the draws is lost.
    EXPECT_GT (white, 20000);
    EXPECT_GT (black, 20000);
}

TEST (Textures, EachSkinsTileIsTheSameOnEveryRunAndDiffersFromTheOthers)
{
    std::vector<juce::uint64> hashes;

    // Each skin's tile is built twice to show builds repeat exactly; its hash is kept so the three
    // skins can be told apart at the end.
    for (int skin : { 0, 1, 2 })
    {
        evenset::setSkin (skin);
        const auto a = evenset::createBackgroundTexture();
        const auto b = evenset::createBackgroundTexture();

        ASSERT_EQ (a.getFormat(), juce::Image::RGB) << skin;
        ASSERT_EQ (a.getWidth(), 512);
        ASSERT_EQ (a.getHeight(), 512);
        EXPECT_TRUE (samePixels (a, b)) << skin;
        hashes.push_back (pixelHash (a));

        // The light and dark tiles stay close to the skin's background colour.
        if (skin != 1)
        {
            const auto centre = a.getPixelAt (256, 256);
            EXPECT_NEAR (centre.getHue(), evenset::palette::background.getHue(), 0.02f) << skin;
            EXPECT_NEAR (centre.getBrightness(), evenset::palette::background.getBrightness(), 0.04f) << skin;
        }
    }

    EXPECT_NE (hashes[0], hashes[1]);
    EXPECT_NE (hashes[1], hashes[2]);
    EXPECT_NE (hashes[0], hashes[2]);
}

TEST (Textures, WoodRunsInHorizontalBandsBetweenItsTwoColours)
{
    evenset::setSkin (1);
    const auto wood = evenset::createBackgroundTexture();

    // Twenty periods over the height: brightness varies far more down a column than
    // along a row.
    auto spread = [&wood] (bool downColumn)
    {
        float lo = 1.0f, hi = 0.0f;

        // 26 rows cover more than one period of 512 / 20 = 25.6 rows, so down a column the pixels
        // span a whole light-to-dark band.
        for (int i = 0; i < 26; ++i)
        {
            const auto b = (downColumn ? wood.getPixelAt (100, i) : wood.getPixelAt (i, 100)).getBrightness();
            lo = std::min (lo, b);
            hi = std::max (hi, b);
        }

        return hi - lo;
    };

    EXPECT_GT (spread (true), 2.0f * spread (false));

    // Every 37th row of column 311 stays within the wood's red range and redder than blue.
    for (int y = 0; y < 512; y += 37)
    {
        const auto c = wood.getPixelAt (311, y);
        EXPECT_GE (c.getRed(), 0x90) << y;
        EXPECT_LE (c.getRed(), 0xf0) << y;
        EXPECT_GT (c.getRed(), c.getBlue()) << y;
    }
}

TEST (Textures, EachSkinsTileIsBuiltOnceAndKept)
{
    evenset::setSkin (0);
    const auto* light = &evenset::getBackgroundTexture();
    const auto lightHash = pixelHash (*light);

    evenset::setSkin (2);
    const auto* dark = &evenset::getBackgroundTexture();
    // Another skin gives another kept tile; switching back gives the very object first handed out,
    // with the same pixel data and hash, so it is not rebuilt.
    EXPECT_NE (light, dark);
    EXPECT_NE (pixelHash (*dark), lightHash);

    evenset::setSkin (0);
    const auto* again = &evenset::getBackgroundTexture();
    EXPECT_EQ (again, light);
    EXPECT_TRUE (light->getPixelData() == again->getPixelData());
    EXPECT_EQ (pixelHash (*again), lightHash);
}

juce::Image singlePixel (juce::uint8 r, juce::uint8 g, juce::uint8 b, juce::uint8 a)
{
    juce::Image image (juce::Image::ARGB, 1, 1, true);
    image.setPixelAt (0, 0, juce::Colour (r, g, b, a));
    return image;
}

TEST (Logo, DarkNearlyGreyInkTurnsLightAtTheThresholds)
{
    struct Case
    {
        juce::uint8 r, g, b, a;
        bool recoloured;
    };

    // The cases put the edges at a largest channel below 110 and channels spread less than 30
    // apart, for visible pixels; a maximum of 110 or a spread of 30 keeps the colour.
    const Case cases[] = {
        { 109, 100, 80, 255, true },  // max 109, spread 29
        { 110, 100, 85, 255, false }, // max 110
        { 100, 90, 70, 255, false },  // spread 30
        { 0, 0, 0, 255, true },       // black
        { 40, 40, 40, 0, false },     // invisible
        { 238, 117, 24, 255, false }, // orange keeps its colour
        { 200, 200, 200, 255, false }, // light grey stays
    };

    for (const auto& c : cases)
    {
        const auto source = singlePixel (c.r, c.g, c.b, c.a);
        const auto before = source.getPixelAt (0, 0);
        const auto dark = evenset::makeDarkSkinLogo (source);
        const auto pixel = dark.getPixelAt (0, 0);

        ASSERT_EQ (dark.getFormat(), juce::Image::ARGB);

        if (c.recoloured)
            EXPECT_EQ (pixel.getARGB(), juce::Colour ((juce::uint8) 0xf2, 0xee, 0xe6, c.a).getARGB()) << (int) c.r;
        else
            EXPECT_EQ (pixel.getARGB(), before.getARGB()) << (int) c.r;

        // The source is never recoloured, even though it already is ARGB.
        EXPECT_EQ (source.getPixelAt (0, 0).getARGB(), before.getARGB()) << (int) c.r;
    }

    // A half-transparent ink pixel keeps its alpha.
    const auto faint = evenset::makeDarkSkinLogo (singlePixel (30, 30, 30, 128)).getPixelAt (0, 0);
    EXPECT_EQ (faint.getAlpha(), 128);
    // At half alpha red may sit one step from 0xf2.
    EXPECT_NEAR (faint.getRed(), 0xf2, 1);
}

TEST (Logo, TheEmbeddedLogoHasALightVariantForTheDarkSkin)
{
    evenset::setSkin (0);
    const auto logo = evenset::getLogoImage();
    ASSERT_TRUE (logo.isValid());
    EXPECT_EQ (logo.getWidth(), 512);
    EXPECT_EQ (logo.getHeight(), 512);
    EXPECT_TRUE (logo.hasAlphaChannel());

    evenset::setSkin (2);
    const auto dark = evenset::getLogoImage();
    ASSERT_TRUE (dark.isValid());
    // The dark skin gets its own image, while skin 1 shares skin 0's pixel data.
    EXPECT_FALSE (dark.getPixelData() == logo.getPixelData());

    evenset::setSkin (1);
    EXPECT_TRUE (evenset::getLogoImage().getPixelData() == logo.getPixelData());

    // Transparent corners, dark ink on the light logo that is light on the dark one,
    // and the orange line unchanged on both.
    int ink = 0, coloured = 0;

    // Every fourth pixel each way, 128 * 128 samples; only fully opaque ones are judged, so edges
    // blended into transparency are left out.
    for (int y = 0; y < 512; y += 4)
    {
        for (int x = 0; x < 512; x += 4)
        {
            const auto a = logo.getPixelAt (x, y);
            const auto b = dark.getPixelAt (x, y);

            if (a.getAlpha() < 255)
                continue;

            if (a.getBrightness() < 0.3f && a.getSaturation() < 0.2f)
            {
                ++ink;
                EXPECT_GT (b.getBrightness(), 0.9f) << x << "," << y;
            }
            else if (a.getSaturation() > 0.5f)
            {
                ++coloured;
                EXPECT_EQ (a.getARGB(), b.getARGB()) << x << "," << y;
            }
        }
    }

    EXPECT_EQ (logo.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (dark.getPixelAt (511, 511).getAlpha(), 0);
    EXPECT_GT (ink, 500);
    EXPECT_GT (coloured, 20);
}
} // namespace
