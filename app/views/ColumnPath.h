#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace evenset
{
// A line through one point per pixel column i, at x = plotLeft + i + 0.5 and y = yOf (i),
// for the columns first .. last - 1; a value that is not a number (a track level where
// the plan has none) breaks the line instead of sending the path to infinity. A point that
// lies within a tenth of a pixel of the line between the points kept on either side is left
// out: the picture is the same, and the long smooth stretches of a zoomed-out set take a
// handful of segments to stroke instead of one per column.
template <typename YOfColumn>
juce::Path columnPath (int plotLeft, int first, int last, YOfColumn&& yOf)
{
    constexpr float tolerance = 0.1f, unbounded = std::numeric_limits<float>::infinity();
    juce::Path path;
    auto open = false, pending = false;
    float vertexX = 0.0f, vertexY = 0.0f; // the last point put in the path
    float pendingX = 0.0f, pendingY = 0.0f; // the last point seen, not yet put in
    float lowest = -unbounded, highest = unbounded; // slopes from the vertex that pass every point since within tolerance

    const auto addPending = [&]
    {
        if (pending)
            path.lineTo (pendingX, pendingY);
        pending = false;
    };

    for (int i = first; i < last; ++i)
    {
        const auto y = yOf (i);
        const auto x = (float) plotLeft + (float) i + 0.5f;
        if (! std::isfinite (y))
        {
            addPending();
            open = false;
            continue;
        }
        if (! open)
        {
            path.startNewSubPath (x, y);
            vertexX = x;
            vertexY = y;
            lowest = -unbounded;
            highest = unbounded;
            open = true;
            continue;
        }

        const auto slope = (y - vertexY) / (x - vertexX);
        if (pending && (slope < lowest || slope > highest))
        {
            addPending();
            vertexX = pendingX;
            vertexY = pendingY;
            lowest = -unbounded;
            highest = unbounded;
        }
        lowest = std::max (lowest, (y - tolerance - vertexY) / (x - vertexX));
        highest = std::min (highest, (y + tolerance - vertexY) / (x - vertexX));
        pendingX = x;
        pendingY = y;
        pending = true;
    }
    addPending();
    return path;
}
} // namespace evenset
