/*
 * Generates procedural tiles: one fixed grain overlay, and one 512 px background per skin. Each is
 * seeded, so the same skin always gives the same pixels. The backgrounds are value noise: grids of
 * random values laid over the tile, smoothly interpolated and wrapped at the edges, so the noise
 * repeats across tile borders. The medium skin becomes wood rings; the others become the palette
 * background with brightness jitter, and the light skin gets hairlines on top. A tile is built on
 * the first request for its skin, from the palette, so setSkin must run first.
 */
#include "app/look/Textures.h"

#include "app/look/Skin.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <vector>

namespace evenset
{
namespace
{
constexpr int tileSize = 512;

int wrapIndex (int index, int size)
{
    // Wraps negative indices too: wrapIndex (-1, 6) is 5, where -1 % 6 alone gives -1.
    return ((index % size) + size) % size;
}

float smoothstep (float f)
{
    // 3f² − 2f³ gives 0 at 0, 0.5 at 0.5 and 1 at 1. Its slope is flat at both ends, so cell
    // borders show no crease.
    return f * f * (3.0f - 2.0f * f);
}

juce::Colour withBrightnessScaled (juce::Colour colour, float factor)
{
    return colour.withBrightness (std::min (1.0f, colour.getBrightness() * factor));
}

juce::Colour woodColour (float phaseNoise, float bandNoise, float y)
{
    // Twenty whole sine cycles over the tile's height, so the rings at the bottom meet those at
    // the top. The noise bends them.
    const auto phase = (phaseNoise + (y / (float) tileSize) * 20.0f) * juce::MathConstants<float>::twoPi;
    // The sixth power keeps the sine near zero most of the time, which makes the dark rings
    // narrow. Band noise is mapped to 0–1 and adds up to 0.35. At a sine peak with band noise 0:
    // 0.55 + 0.175 = 0.725.
    auto t = std::pow (0.5f * std::sin (phase) + 0.5f, 6.0f) * 0.55f + (bandNoise * 0.5f + 0.5f) * 0.35f;
    t = juce::jlimit (0.0f, 1.0f, t);
    // t 0 gives the first tone and t 1 the second.
    return juce::Colour (0xffdcae68).interpolatedWith (juce::Colour (0xff9a662d), t);
}

// Short faint hairlines over the light tile, drawn from where the noise grids left
// the generator.
void drawStrokes (juce::Image& image, juce::Random& random)
{
    juce::Graphics g (image);

    // 260 strokes, each 4–18 px long and 0.8 px wide, with alpha from 0.035 to 0.075.
    for (int i = 0; i < 260; ++i)
    {
        const auto x = random.nextFloat() * (float) tileSize;
        const auto y = random.nextFloat() * (float) tileSize;
        const auto angle = random.nextFloat() * juce::MathConstants<float>::twoPi;
        const auto length = 4.0f + random.nextFloat() * 14.0f;
        const auto colour = random.nextBool() ? juce::Colours::black : juce::Colours::white;
        const auto alpha = 0.035f + random.nextFloat() * 0.04f;

        g.setColour (colour.withAlpha (alpha));
        g.drawLine (x, y, x + std::cos (angle) * length, y + std::sin (angle) * length, 0.8f);
    }
}
} // namespace

NoiseGrid::NoiseGrid (int w, int h, juce::Random& random)
    : width (w), height (h)
{
    // Row-major, w × h values, each in −1..1.
    values.resize ((size_t) (w * h));

    for (auto& v : values)
        v = random.nextFloat() * 2.0f - 1.0f;
}

float NoiseGrid::at (int x, int y) const
{
    // Both coordinates wrap, so samples past the edges read the opposite side.
    return values[(size_t) (width * wrapIndex (y, height) + wrapIndex (x, width))];
}

float NoiseGrid::sample (float x, float y) const
{
    // The grid is stretched over the tile. On a 32-wide grid a cell is 16 px, so x 24 gives u 1.5,
    // i 1 and sx 0.5.
    const auto u = x * (float) width / (float) tileSize;
    const auto v = y * (float) height / (float) tileSize;
    const auto i = (int) std::floor (u);
    const auto j = (int) std::floor (v);
    const auto sx = smoothstep (u - (float) i);
    const auto sy = smoothstep (v - (float) j);

    // Bilinear blend of the four corners, with smoothed weights.
    const auto top = at (i, j) + (at (i + 1, j) - at (i, j)) * sx;
    const auto bottom = at (i, j + 1) + (at (i + 1, j + 1) - at (i, j + 1)) * sx;
    return top + (bottom - top) * sy;
}

juce::Image createGrainTexture()
{
    juce::Image image (juce::Image::ARGB, 256, 256, true);
    // A fixed seed, so the grain is the same on every run and for every skin.
    juce::Random random (44);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < 256; ++y)
    {
        for (int x = 0; x < 256; ++x)
        {
            const auto v = 2.0f * random.nextFloat() - 1.0f;
            const auto colour = v > 0.0f ? juce::Colours::white : juce::Colours::black;
            // Positive values become white and others black, with alpha up to 0.045.
            pixels.setPixelColour (x, y, colour.withAlpha (std::abs (v) * 0.045f));
        }
    }

    return image;
}

const juce::Image& getGrainTexture()
{
    // Built on the first call and kept until exit.
    static const juce::Image grain = createGrainTexture();
    return grain;
}

juce::Image createBackgroundTexture()
{
    const auto skin = getSkin();
    // One seed per skin. An unknown index uses 33 and the dark branch below.
    juce::Random random (skin == lightSkin ? 11 : (skin == mediumSkin ? 22 : 33));

    // The order of the grids is the order of the draws; changing it changes the tile.
    const NoiseGrid n256 (256, 256, random);
    const NoiseGrid n32 (32, 32, random);
    const NoiseGrid n6 (6, 6, random);
    const NoiseGrid a (3, 220, random);
    const NoiseGrid b (12, 500, random);
    const NoiseGrid c (2, 5, random);
    const NoiseGrid d (6, 12, random);

    // RGB with no alpha. It is not cleared, because the loop writes every pixel.
    juce::Image image (juce::Image::RGB, tileSize, tileSize, false);

    {
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        // Copied once, so every band reads the same local colour.
        const auto base = palette::background;

        // Every pixel depends only on where it is: bands of rows are made at once.
        const auto paintRows = [&] (int firstRow, int endRow)
        {
            for (int y = firstRow; y < endRow; ++y)
            {
                for (int x = 0; x < tileSize; ++x)
                {
                    const auto px = (float) x;
                    const auto py = (float) y;
                    juce::Colour colour;

                    if (skin == mediumSkin)
                    {
                        const auto wood = woodColour (d.sample (px, py) * 0.08f + c.sample (px, py) * 0.35f,
                                                      a.sample (px, py) * 0.6f + b.sample (px, py) * 0.4f, py);
                        colour = withBrightnessScaled (wood, 1.0f + n256.sample (px, py) * 0.03f
                                                                 + n6.sample (px, py) * 0.04f);
                    }
                    else if (skin == lightSkin)
                    {
                        colour = withBrightnessScaled (base, 1.0f + n32.sample (px, py) * 0.012f
                                                                 + n256.sample (px, py) * 0.022f
                                                                 + n6.sample (px, py) * 0.018f);
                    }
                    else
                    {
                        colour = withBrightnessScaled (base, 1.0f + n32.sample (px, py) * 0.05f
                                                                 + n256.sample (px, py) * 0.09f
                                                                 + n6.sample (px, py) * 0.07f);
                    }

                    pixels.setPixelColour (x, y, colour);
                }
            }
        };

        // Rows 128–511 go to three other threads in bands of 128, and rows 0–127 to this one. The
        // bands never overlap. get() waits for each band and rethrows anything it threw.
        constexpr int bands = 4;
        std::vector<std::future<void>> others;
        for (int band = 1; band < bands; ++band)
            others.push_back (std::async (std::launch::async, paintRows, band * tileSize / bands, (band + 1) * tileSize / bands));
        paintRows (0, tileSize / bands);
        for (auto& other : others)
            other.get();
    }

    // The strokes must come after the grids, since they draw from the same generator.
    if (skin == lightSkin)
        drawStrokes (image, random);

    return image;
}

const juce::Image& getBackgroundTexture()
{
    // One tile per skin index, kept until exit. std::map nodes never move, so returned references
    // stay valid as other skins are added.
    static std::map<int, juce::Image> tiles;
    auto& tile = tiles[getSkin()];

    // An invalid image marks a skin whose tile has not been built yet.
    if (! tile.isValid())
        tile = createBackgroundTexture();

    return tile;
}
} // namespace evenset
