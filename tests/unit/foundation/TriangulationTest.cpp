/*
 * Checks triangulation(), which cuts an outline into triangles given as 16-bit indices into a copy
 * of its corners. Small cases pin the exact index order. Every failure must leave both outputs
 * empty. A large circle is checked by area, and more corners than the indices can reach must be
 * refused.
 */
#include "foundation/Triangulation.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace QeltEngine;

namespace {
using Outline = std::vector<Vector2f>;
using Indices = std::vector<unsigned short>;
} // namespace

TEST(Triangulation, OutlinesThatCut) {
    struct Case {
        const char* name;
        Outline polygon;
        Indices indices;
    };
    const Case cases[] = {
        {"square", {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, {0, 1, 2, 0, 2, 3}},
        {"concave", {{0, 0}, {0, 10}, {10, 10}, {5, 5}, {10, 0}}, {0, 1, 2, 3, 4, 0, 3, 0, 2}},
        {"triangle", {{0, 0}, {0, 10}, {10, 10}}, {0, 1, 2}},
        {"triangle, other orientation", {{0, 0}, {10, 10}, {0, 10}}, {0, 1, 2}},
        // Three in a row don't block the run while another corner can be cut.
        {"collinear run", {{0, 0}, {0, 5}, {0, 10}, {10, 10}, {10, 0}}, {1, 2, 3, 1, 3, 4, 1, 4, 0}},
        // A repeated point: its corner takes the last repetition's index.
        {"repeated point", {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}, {4, 1, 2, 4, 2, 3, 4, 3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs start non-empty, so the checks show that a success replaces them rather
        // than appending to them; the vertices come back as the outline itself.
        Outline vertices{{99, 99}};
        Indices indices{7};
        EXPECT_TRUE(triangulation(c.polygon, vertices, indices));
        EXPECT_EQ(vertices, c.polygon);
        EXPECT_EQ(indices, c.indices);
    }
}

TEST(Triangulation, OutlinesThatCannotBeCutEndWithFalse) {
    // Apart from a triangle, which passes either way round, an outline must run counter-clockwise
    // on the y-down screen, as the passing square does.
    const std::pair<const char*, Outline> cases[] = {
        {"none", {}},
        {"two points", {{0, 0}, {1, 1}}},
        {"clockwise square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {"all on one line", {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {"self-crossing", {{0, 10}, {10, 0}, {20, 10}, {10, 20}, {10, -10}}},
        // Cuts its reflex corner once, then is stuck on a clockwise square.
        {"clockwise concave", {{10, 0}, {5, 5}, {10, 10}, {0, 10}, {0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // Whatever the outputs held before, a failure must clear both.
        Outline vertices{{1, 2}};
        Indices indices{1, 2, 3};
        EXPECT_FALSE(triangulation(c.second, vertices, indices));
        EXPECT_TRUE(vertices.empty());
        EXPECT_TRUE(indices.empty());
    }
}

TEST(Triangulation, LargeConvexOutline) {
    // A 1000-corner circle, counter-clockwise on the y-down screen.
    Outline circle;
    for (int i = 0; i < 1000; ++i) {
        // The negative angle makes the corners run counter-clockwise on a y-down screen, the
        // orientation the cutter accepts.
        float a = -6.2831853f * i / 1000;
        circle.emplace_back(100 * std::cos(a), 100 * std::sin(a));
    }
    Outline vertices;
    Indices indices;
    ASSERT_TRUE(triangulation(circle, vertices, indices));
    // An outline of n corners gives n - 2 triangles: 998 here, so 2994 indices.
    EXPECT_EQ(indices.size(), 3u * 998);
    // Total area equals the polygon's.
    double area = 0, outline = 0;
    for (size_t i = 0; i < indices.size(); i += 3) {
        const Vector2f &a = vertices[indices[i]], &b = vertices[indices[i + 1]], &c = vertices[indices[i + 2]];
        area += std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2;
    }
    // The shoelace sum gives the outline's signed area; its absolute value must match the summed
    // triangle areas within 0.01.
    for (size_t i = 0; i < circle.size(); ++i) {
        const Vector2f &p = circle[i], &q = circle[(i + 1) % circle.size()];
        outline += (p.x * q.y - q.x * p.y) / 2;
    }
    EXPECT_NEAR(area, std::fabs(outline), 1e-2);
}

TEST(Triangulation, RefusesMoreCornersThanSixteenBitIndicesReach) {
    // Indices up to 65535 address at most 65536 corners, one fewer than this outline has. Whatever
    // the refusal writes to stdout is captured and dropped.
    Outline huge(65537, Vector2f(0, 0));
    Outline vertices;
    Indices indices;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(triangulation(huge, vertices, indices));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(vertices.empty());
}
