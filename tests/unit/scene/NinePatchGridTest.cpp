/*
 * Checks the nine-patch grid that stretches a 64x64 source into a 200x100 target while its
 * 16-pixel borders keep their size. It covers the 4x4 row-major vertex lattice with its texture
 * coordinates, the six indices per cell, a source with no size, and texCoordAt, which maps a
 * target point back to a source coordinate.
 */
#include "scene/NinePatchGrid.h"

#include <gtest/gtest.h>

using namespace QeltEngine;

TEST(NinePatchGrid, CornersKeepTheirSourceSize) {
    const NinePatchGrid g = NinePatchGrid::build(Vector2f(200, 100), Vector2f(64, 64), 16, 16, 48, 48);
    // Border columns keep their source width: 16 on the left, and 64 - 48 = 16 on the right, so
    // the inner edges sit at 16 and 200 - 16 = 184, and the rows at 16 and 100 - 16 = 84.
    const float xs[4] = {0, 16, 184, 200}, ys[4] = {0, 16, 84, 100};
    // Source borders as fractions of 64: 16 / 64 = 0.25 and 48 / 64 = 0.75.
    const float us[4] = {0, 0.25f, 0.75f, 1};
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(g.vertices[k].x, xs[k % 4]) << k;
        EXPECT_EQ(g.vertices[k].y, ys[k / 4]) << k;
        EXPECT_EQ(g.texCoords[k].x, us[k % 4]) << k;
        EXPECT_EQ(g.texCoords[k].y, us[k / 4]) << k;
    }
    // Cells 0,1,2,4,5,6,8,9,10, each c, c+4, c+5, c+5, c+1, c.
    const uint16_t first[6] = {0, 4, 5, 5, 1, 0};
    const uint16_t last[6] = {10, 14, 15, 15, 11, 10};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(g.indices[i], first[i]);
        // Nine cells of six indices each; the last cell, 10, starts at 8 * 6 = 48.
        EXPECT_EQ(g.indices[48 + i], last[i]);
    }
}

TEST(NinePatchGrid, NoSourceSizeGivesFiniteCoordinates) {
    // A zero source size leaves nothing to divide by; the range check also fails a NaN or an
    // infinity.
    const NinePatchGrid g = NinePatchGrid::build(Vector2f(10, 10), Vector2f(0, 0), 2, 2, 8, 8);
    for (const Vector2f& t : g.texCoords) {
        EXPECT_TRUE(t.x >= 0 && t.x <= 1);
        EXPECT_TRUE(t.y >= 0 && t.y <= 1);
    }
}

TEST(NinePatchGrid, TexCoordAtFollowsTheStretchedCells) {
    const NinePatchGrid g = NinePatchGrid::build(Vector2f(200, 100), Vector2f(64, 64), 16, 16, 48, 48);
    Vector2f t;
    ASSERT_TRUE(NinePatchGrid::texCoordAt(g.vertices, g.texCoords, Vector2f(8, 8), t));
    EXPECT_FLOAT_EQ(t.x, 0.125f); // corner: unscaled
    EXPECT_FLOAT_EQ(t.y, 0.125f);
    ASSERT_TRUE(NinePatchGrid::texCoordAt(g.vertices, g.texCoords, Vector2f(100, 50), t));
    // (100 - 16) / (184 - 16) = 0.5 of the stretched span, so 0.25 + 0.5 * 0.5 = 0.5.
    EXPECT_FLOAT_EQ(t.x, 0.5f); // centre cell: stretched
    EXPECT_FLOAT_EQ(t.y, 0.5f);
    ASSERT_TRUE(NinePatchGrid::texCoordAt(g.vertices, g.texCoords, Vector2f(192, 92), t));
    EXPECT_FLOAT_EQ(t.x, 0.875f); // far corner: unscaled again
    // x 201 lies past the right edge at 200, so no cell holds it.
    EXPECT_FALSE(NinePatchGrid::texCoordAt(g.vertices, g.texCoords, Vector2f(201, 50), t));
}
