// Surface geometry and its texture (no drawing).
#include "render/Surface.h"

#include "render/Shader.h"
#include "resources/Texture.h"

#include <gtest/gtest.h>

namespace QeltTest {

using namespace QeltEngine;

// Setting vertices from a null pointer keeps the given count but no array, which validate reports
// as NoVertices; a real pointer with count 0 also leaves no array.
TEST(SurfaceGeometry, EmptyOrNullArraysLeaveNothingToDraw) {
    Surface surface;
    const Vector2f points[3] = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1)};
    surface.setVertices(nullptr, 3, false);
    EXPECT_EQ(surface.getVertexCount(), 3u);
    EXPECT_EQ(surface.getVertices(), nullptr);
    EXPECT_EQ(surface.validate(), Surface::Fault::NoVertices);
    surface.setVertices(points, 0, false);
    EXPECT_EQ(surface.getVertices(), nullptr);

    // With the ownership flag false the points are copied into the surface's own array.
    surface.setVertices(points, 3, false);
    EXPECT_NE(surface.getVertices(), points); // copied
    EXPECT_EQ(surface.getVertices()[2], points[2]);
    EXPECT_EQ(surface.validate(), Surface::Fault::None);

    // Lua lists: an empty one changes nothing.
    surface.luaSetVertices({});
    EXPECT_EQ(surface.getVertexCount(), 3u);
    surface.luaSetIndices({0, 1, 2});
    EXPECT_EQ(surface.getIndexCount(), 3u);
    EXPECT_EQ(surface.validate(), Surface::Fault::None);
    // Index 3 with only three vertices is out of range; validate checks indices against the vertex
    // count at the time it runs, so a fourth vertex added later makes them valid.
    surface.luaSetIndices({0, 1, 3});
    EXPECT_EQ(surface.validate(), Surface::Fault::IndexOutOfRange);
    // More vertices later make the same indices valid.
    surface.luaSetVertices({Vector2f(), Vector2f(), Vector2f(), Vector2f()});
    EXPECT_EQ(surface.validate(), Surface::Fault::None);
}

TEST(SurfaceGeometry, ClearKeepsTheTexCoordCountAndStartsOver) {
    Surface surface;
    Vector2f* adopted = new Vector2f[4];
    // With the flag true the surface keeps the very array passed in, so the test does not free it.
    surface.setTexCoords(adopted, 4, true);
    EXPECT_EQ(surface.getTexCoords(), adopted);
    surface.luaSetVertices({Vector2f(), Vector2f(), Vector2f(), Vector2f()});
    // clear drops the vertices and the tex-coord array but leaves the tex-coord count at 4, so
    // hasTexCoordsForAllVertices is false until coordinates are set again.
    surface.clear();
    EXPECT_EQ(surface.getVertexCount(), 0u);
    EXPECT_EQ(surface.getTexCoords(), nullptr);
    EXPECT_EQ(surface.getTexCoordCount(), 4u);
    EXPECT_FALSE(surface.hasTexCoordsForAllVertices());
    surface.luaSetVertices({Vector2f(1, 2)});
    EXPECT_EQ(surface.getVertexCount(), 1u);
    EXPECT_EQ(surface.getVertices()[0], Vector2f(1, 2));
}

// Setting the same texture twice holds one reference (count 2 with ours); null releases it, and
// the surface's destructor releases both texture and shader.
TEST(SurfaceTexture, HeldOnceAndDroppedWithNull) {
    RefPtr<Texture> texture(new Texture("t.png", "key-t.png"));
    RefPtr<Shader> shader(new Shader());
    {
        Surface surface;
        surface.setTexture(texture.get());
        surface.setTexture(texture.get());
        EXPECT_EQ(texture->getRefCount(), 2);
        surface.setShader(shader.get());
        EXPECT_EQ(shader->getRefCount(), 2);
        surface.setTexture(nullptr);
        EXPECT_EQ(texture->getRefCount(), 1);
        surface.setTexture(texture.get());
    }
    EXPECT_EQ(texture->getRefCount(), 1);
    EXPECT_EQ(shader->getRefCount(), 1);
}

} // namespace QeltTest
