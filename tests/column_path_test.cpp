// The curves of the ride view: one point per pixel column, with the points that add nothing
// visible left out. Every column's point must stay within a tenth of a pixel of the line
// that is drawn, and a column without a value must break it.
#include "app/views/ColumnPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
struct Vertex
{
    float x, y;
    bool starts;
};

std::vector<Vertex> verticesOf (const juce::Path& path)
{
    std::vector<Vertex> vertices;
    for (juce::Path::Iterator it (path); it.next();)
    {
        EXPECT_TRUE (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo);
        vertices.push_back ({ it.x1, it.y1, it.elementType == juce::Path::Iterator::startNewSubPath });
    }
    return vertices;
}

// The height of the drawn line at x, or NaN where no line runs.
float lineAt (const std::vector<Vertex>& vertices, float x)
{
    for (size_t k = 0; k < vertices.size(); ++k)
    {
        if (vertices[k].x == x)
            return vertices[k].y;
        if (k + 1 < vertices.size() && ! vertices[k + 1].starts && vertices[k].x < x && x < vertices[k + 1].x)
            return vertices[k].y + (vertices[k + 1].y - vertices[k].y) * (x - vertices[k].x) / (vertices[k + 1].x - vertices[k].x);
    }
    return std::nanf ("");
}

TEST (ColumnPath, EveryColumnStaysWithinATenthOfAPixelOfTheDrawnLine)
{
    std::mt19937 random (3);
    std::normal_distribution<float> jitter (0.0f, 0.4f);
    const int left = 7;

    // A flat line and a straight ramp need only their two ends; jitter keeps most points.
    struct Curve
    {
        const char* name;
        size_t fewestVertices, mostVertices;
        std::vector<float> y;
    };
    std::vector<Curve> curves { { "flat", 2, 2, {} }, { "jittery", 800, 1600, {} }, { "smooth with steps", 3, 400, {} },
                                { "slow ramp", 2, 2, {} } };
    for (int i = 0; i < 1600; ++i)
    {
        curves[0].y.push_back (40.0f);
        curves[1].y.push_back (60.0f + jitter (random));
        curves[2].y.push_back (50.0f + 20.0f * std::sin ((float) i * 0.01f) + (i > 800 ? 12.5f : 0.0f));
        curves[3].y.push_back (10.0f + (float) i * 0.003f);
    }

    for (const auto& curve : curves)
    {
        const auto path = evenset::columnPath (left, 0, (int) curve.y.size(), [&curve] (int i) { return curve.y[(size_t) i]; });
        const auto vertices = verticesOf (path);
        ASSERT_FALSE (vertices.empty()) << curve.name;
        EXPECT_EQ (vertices.front().x, (float) left + 0.5f);
        EXPECT_EQ (vertices.back().x, (float) left + 1599.5f);
        for (size_t i = 0; i < curve.y.size(); ++i)
            ASSERT_NEAR (lineAt (vertices, (float) left + (float) i + 0.5f), curve.y[i], 0.1001f) << curve.name << ", column " << i;
        EXPECT_GE (vertices.size(), curve.fewestVertices) << curve.name;
        EXPECT_LE (vertices.size(), curve.mostVertices) << curve.name;
    }
}

TEST (ColumnPath, AColumnWithoutAValueBreaksTheLine)
{
    const std::vector<float> y { 5.0f, 5.0f, NAN, NAN, 6.0f, 7.0f, 8.0f, INFINITY, 2.0f };
    const auto vertices = verticesOf (evenset::columnPath (0, 0, (int) y.size(), [&y] (int i) { return y[(size_t) i]; }));

    ASSERT_EQ (vertices.size(), 5u);
    EXPECT_TRUE (vertices[0].starts);
    EXPECT_EQ (vertices[1].x, 1.5f);
    EXPECT_TRUE (vertices[2].starts);
    EXPECT_EQ (vertices[2].x, 4.5f);
    EXPECT_EQ (vertices[3].x, 6.5f);
    EXPECT_EQ (vertices[3].y, 8.0f);
    EXPECT_TRUE (vertices[4].starts);
    EXPECT_EQ (vertices[4].x, 8.5f);

    // Only the columns asked for.
    EXPECT_TRUE (evenset::columnPath (0, 3, 3, [&y] (int i) { return y[(size_t) i]; }).isEmpty());
    EXPECT_EQ (verticesOf (evenset::columnPath (0, 5, 7, [&y] (int i) { return y[(size_t) i]; })).size(), 2u);
}
} // namespace
