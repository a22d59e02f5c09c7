#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace evenset
{
// A tile of value noise: width x height random values in [-1, 1), row after row,
// sampled with smoothstep interpolation over a 512-pixel tile that wraps seamlessly.
struct NoiseGrid
{
    // Draws width x height values from the generator, in index order.
    NoiseGrid (int width, int height, juce::Random& random);

    // The value at (x, y); both indices wrap into the grid, negative ones included.
    float at (int x, int y) const;

    // Smoothly interpolated noise at a pixel position of a 512-pixel tile.
    float sample (float x, float y) const;

    int width = 0;
    int height = 0;
    std::vector<float> values;
};

// The fine 256 x 256 grain that roughens raised cards; the same pixels on every run.
juce::Image createGrainTexture();
const juce::Image& getGrainTexture();

// The 512 x 512 background tile of the current skin: value noise on the palette's
// background for light and dark, wood for medium; the same pixels on every run.
juce::Image createBackgroundTexture();

// The current skin's tile, built on the first request for that skin and kept until exit.
const juce::Image& getBackgroundTexture();
} // namespace evenset
