// 2D drawing: blend modes, clip boxes, stencil masks, texture settings, the
// state caches and refused geometry (under Xvfb).
#include "RenderTestSupport.h"

#include "render/Shader.h"

#include <GL/glew.h>

#include <limits>

namespace QeltTest {

using DrawingTest = GLTest;

struct BlendCase {
    int mode;
    float r, g, b; // expected over the background
};

// Background (0.2, 0.4, 0.6), drawn colour (0.8, 0.6, 0.2) with alpha 0.5.
class BlendModeTest : public GLTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(BlendModeTest, QuadOverAKnownBackground) {
    const BlendCase c = GetParam();
    if (c.mode == 7) {
        // "Any other" mode only enables blending: the factors of mode 3,
        // set just before, stay.
        Quad primer(0, 0, 1, 1, Colorf(0, 0, 0, 0), 3);
        draw(primer);
    }
    fill(Colorf(0.2f, 0.4f, 0.6f, 1));
    Quad quad(16, 16, 48, 48, Colorf(0.8f, 0.6f, 0.2f, 0.5f), c.mode);
    draw(quad);
    EXPECT_RGB_NEAR(pixel(32, 32), c.r, c.g, c.b, 2);
    EXPECT_RGB_NEAR(pixel(4, 4), 0.2f, 0.4f, 0.6f, 1);
}

INSTANTIATE_TEST_SUITE_P(AllModes, BlendModeTest,
                         ::testing::Values(BlendCase{0, 0.8f, 0.6f, 0.2f},     // disabled
                                           BlendCase{1, 0.5f, 0.5f, 0.4f},     // alpha
                                           BlendCase{2, 0.16f, 0.24f, 0.12f},  // multiply
                                           BlendCase{3, 0.6f, 0.7f, 0.7f},     // add
                                           BlendCase{4, 0.9f, 0.8f, 0.5f},     // premultiplied
                                           BlendCase{5, 0.32f, 0.48f, 0.24f},  // overlay
                                           BlendCase{7, 0.6f, 0.7f, 0.7f}));   // enable only

TEST_F(DrawingTest, BlendStateIsCachedAndKeyedByTheRenderTarget) {
    renderer->setBlendMode(1);
    EXPECT_EQ(renderer->getBlendKey(), 1);
    glBlendFunc(GL_ONE, GL_ZERO); // behind the cache: a cached mode 1 keeps it
    renderer->setBlendMode(1);
    GLint source = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &source);
    EXPECT_EQ(source, GL_ONE);
    // Mode 1 into a render target, then on the window again.
    Texture* target = makeTexture(8, 8, TPF_RGBA, std::vector<uint8_t>(8 * 8 * 4, 0));
    RenderTargetArea area;
    area.texture = target;
    renderer->setRenderTarget(area);
    renderer->setBlendMode(1);
    EXPECT_EQ(renderer->getBlendKey(), 11);
    GLint alphaSource = 0, alphaDest = 0;
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &alphaSource);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &alphaDest);
    EXPECT_EQ(alphaSource, GL_ONE);
    EXPECT_EQ(alphaDest, GL_ONE);
    renderer->leaveRenderTarget();
    renderer->setBlendMode(1);
    EXPECT_EQ(renderer->getBlendKey(), 1);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &alphaSource);
    EXPECT_EQ(alphaSource, GL_SRC_ALPHA);
}

TEST_F(DrawingTest, ClipBoxesConvertNestAndPop) {
    // Window at twice the world size: world (10, 10)-(20, 30) is pixels x 20,
    // width 20, height 40, y = pixelHeight - 20 - 40.
    TestGLWindow::window()->setSizes(Vector2f(128, 128), Vector2f(64, 64));
    renderer->enableScissorBox(Vector2f(20, 30), Vector2f(10, 10));
    const ScissorBox* box = &renderer->getScissorStack().back();
    EXPECT_EQ(box->x, 20);
    EXPECT_EQ(box->width, 20);
    EXPECT_EQ(box->height, 40);
    EXPECT_EQ(box->y, 128 - 20 - 40);
    // Half overlapping: cut to the overlap; disjoint: one pixel.
    renderer->enableScissorBox(Vector2f(15, 20), Vector2f(40, 40));
    box = &renderer->getScissorStack().back();
    EXPECT_EQ(box->x, 30);
    EXPECT_EQ(box->width, 10);
    EXPECT_EQ(box->y, 128 - 60);
    EXPECT_EQ(box->height, 20);
    renderer->enableScissorBox(Vector2f(50, 50), Vector2f(60, 60));
    box = &renderer->getScissorStack().back();
    EXPECT_EQ(box->width, 1);
    EXPECT_EQ(box->height, 1);
    renderer->disableScissorBox();
    renderer->disableScissorBox();
    GLint scissor[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    EXPECT_EQ(scissor[0], 20);
    EXPECT_EQ(scissor[3], 40);
    renderer->disableScissorBox();
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    renderer->disableScissorBox(); // empty stack: only the test off
    EXPECT_TRUE(renderer->getScissorStack().empty());
}

// An entity scaled or moved to huge or non-finite values gives a clip box
// far off the screen or none: nested in a box on the screen it cuts to the
// overlap (one pixel when there is none), and no integer overflows on the way.
TEST_F(DrawingTest, ClipBoxesFarOffTheScreenStayBoxes) {
    TestGLWindow::window()->setSizes(Vector2f(128, 128), Vector2f(64, 64));
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Vector2f a, b;
        int x, y, width, height; // nested in pixels x 20-40, y 68-108
    };
    const Case cases[] = {
        {Vector2f(-inf, -inf), Vector2f(inf, inf), 20, 68, 20, 40},
        {Vector2f(-1e30f, -1e30f), Vector2f(1e30f, 1e30f), 20, 68, 20, 40},
        {Vector2f(-1e30f, -1e30f), Vector2f(-1e30f, -1e30f), 20, 128 + 67108864, 1, 1},
        {Vector2f(1e30f, 1e30f), Vector2f(inf, inf), 67108864, 68, 1, 1},
        {Vector2f(nan, nan), Vector2f(nan, nan), 20, 128, 1, 1},
    };
    renderer->enableScissorBox(Vector2f(10, 10), Vector2f(20, 30));
    for (const Case& c : cases) {
        renderer->enableScissorBox(c.a, c.b);
        const ScissorBox box = renderer->getScissorStack().back();
        EXPECT_EQ(box.x, c.x);
        EXPECT_EQ(box.y, c.y);
        EXPECT_EQ(box.width, c.width);
        EXPECT_EQ(box.height, c.height);
        renderer->disableScissorBox();
    }
    // Alone, a far box is kept as it is.
    renderer->disableScissorBox();
    renderer->enableScissorBox(Vector2f(-inf, nan), Vector2f(inf, 1e30f));
    const ScissorBox box = renderer->getScissorStack().back();
    EXPECT_EQ(box.x, -67108864);
    EXPECT_EQ(box.width, 2 * 67108864);
    renderer->disableScissorBox();
    EXPECT_TRUE(renderer->getScissorStack().empty());
}

TEST_F(DrawingTest, ClipBoxLimitsDrawing) {
    fill(Colorf(0, 0, 0, 1));
    renderer->enableScissorBox(Vector2f(8, 8), Vector2f(24, 24));
    fill(Colorf(1, 0, 0, 1));
    renderer->disableScissorBox();
    EXPECT_RGB_NEAR(pixel(8, 8), 1, 0, 0, 0);
    EXPECT_RGB_NEAR(pixel(23, 23), 1, 0, 0, 0);
    EXPECT_RGB_NEAR(pixel(24, 24), 0, 0, 0, 0);
    EXPECT_RGB_NEAR(pixel(7, 16), 0, 0, 0, 0);
}

class StencilTest : public GLTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StencilTest, MaskShapeComesFromAlphaAboveATenth) {
    const bool inside = GetParam();
    fill(Colorf(0, 0, 0, 1));
    // Left texel alpha 0.05 (not part of the mask), right texel 0.5.
    const std::vector<uint8_t> texels = {255, 255, 255, 13, 255, 255, 255, 128};
    Texture* mask = makeTexture(2, 1, TPF_RGBA, texels);
    Quad maskQuad(0, 0, 64, 64, Colorf(1, 1, 1, 1), 1, mask);
    renderer->enableStencil();
    draw(maskQuad);
    renderer->useStencil(inside);
    fill(Colorf(0, 1, 0, 1));
    renderer->disableStencil();
    // The mask itself wrote no colour.
    EXPECT_RGB_NEAR(pixel(60, 32), 0, inside ? 1 : 0, 0, 0);
    EXPECT_RGB_NEAR(pixel(3, 32), 0, inside ? 0 : 1, 0, 0);
}

INSTANTIATE_TEST_SUITE_P(InsideAndOutside, StencilTest, ::testing::Bool());

TEST_F(DrawingTest, WrapAndFilterSettingsStickToTheTextureUntilRestored) {
    Texture* texture = makeTexture(2, 2, TPF_RGBA, std::vector<uint8_t>(16, 255));
    Quad repeat(0, 0, 8, 8, Colorf(1, 1, 1, 1), 1, texture);
    repeat.batch.textureWrapMode = 1;
    repeat.batch.textureMagFilter = 0;
    draw(repeat);
    EXPECT_TRUE(repeat.settingsApplied);
    GLint wrap = 0, mag = 0;
    glBindTexture(GL_TEXTURE_2D, texture->getTextureHandle());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
    EXPECT_EQ(wrap, GL_REPEAT);
    EXPECT_EQ(mag, GL_NEAREST);
    // Another user of the texture with default settings does not restore
    // them (its own flag is clear) ...
    Quad other(0, 0, 8, 8, Colorf(1, 1, 1, 1), 1, texture);
    draw(other);
    glBindTexture(GL_TEXTURE_2D, texture->getTextureHandle());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_REPEAT);
    // ... the object that set them does, once.
    repeat.batch.textureWrapMode = 0;
    repeat.batch.textureMagFilter = 1;
    draw(repeat);
    EXPECT_FALSE(repeat.settingsApplied);
    glBindTexture(GL_TEXTURE_2D, texture->getTextureHandle());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(mag, GL_LINEAR);
}

TEST_F(DrawingTest, SixIndicesDrawTheSameQuadAsTheFan) {
    fill(Colorf(0, 0, 0, 1));
    Quad fan(0, 0, 32, 64, Colorf(1, 1, 1, 1), 0);
    draw(fan);
    Quad triangles(32, 0, 64, 64, Colorf(1, 1, 1, 1), 0);
    const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
    triangles.surface().setIndices(indices, 6, false);
    draw(triangles);
    for (int y : {0, 20, 40, 63})
        for (int x : {0, 16, 31}) EXPECT_EQ(pixel(x, y), pixel(x + 32, y)) << x << "," << y;
    EXPECT_RGB_NEAR(pixel(40, 40), 1, 1, 1, 0);
}

TEST_F(DrawingTest, IndicesBeyondTheVerticesAreRefusedOnce) {
    fill(Colorf(0, 0, 0, 1));
    Quad bad(0, 0, 64, 64, Colorf(1, 1, 1, 1), 0);
    const uint16_t indices[6] = {0, 1, 2, 2, 3, 4000};
    bad.surface().setIndices(indices, 6, false);
    LogBatch capture;
    draw(bad);
    draw(bad);
    const std::string rows = capture.takeText();
    const std::string row = "Surface not drawn: an index reaches beyond its 4 vertices.";
    ASSERT_NE(rows.find(row), std::string::npos);
    EXPECT_EQ(rows.find(row, rows.find(row) + 1), std::string::npos);
    EXPECT_RGB_NEAR(pixel(32, 32), 0, 0, 0, 0);

    // Too few texture coordinates for a textured surface: refused too.
    Texture* texture = makeTexture(2, 2, TPF_RGBA, std::vector<uint8_t>(16, 255));
    Quad shortCoords(0, 0, 64, 64, Colorf(1, 1, 1, 1), 0, texture);
    const Vector2f two[2] = {Vector2f(0, 0), Vector2f(1, 1)};
    shortCoords.surface().setTexCoords(two, 2, false);
    draw(shortCoords);
    EXPECT_RGB_NEAR(pixel(32, 32), 0, 0, 0, 0);
    // Untextured geometry needs no texture coordinates at all.
    Quad plain(0, 0, 64, 64, Colorf(0, 0, 1, 1), 0);
    plain.surface().setTexCoords(nullptr, 0, false);
    draw(plain);
    EXPECT_RGB_NEAR(pixel(32, 32), 0, 0, 1, 0);
}

TEST_F(DrawingTest, ViewportChangeResetsTheStateCaches) {
    fill(Colorf(0, 0, 0, 1)); // caches: blend off, colour black
    renderer->setViewport(); // turns blending on behind the cache
    renderer->beginFrame();
    fill(Colorf(0, 0, 1, 1));
    // Mode 0 again: blending must really be off (an alpha 0 colour would
    // otherwise leave the blue below).
    Quad opaque(0, 0, 64, 64, Colorf(1, 0, 0, 0), 0);
    draw(opaque);
    EXPECT_RGB_NEAR(pixel(32, 32), 1, 0, 0, 0);

    // Untextured draw after the viewport re-enabled texturing: the bound
    // texture must not tint it.
    Texture* black = makeTexture(2, 2, TPF_RGBA, std::vector<uint8_t>(16, 0));
    Quad textured(0, 0, 64, 64, Colorf(1, 1, 1, 1), 0, black);
    draw(textured);
    renderer->setViewport();
    renderer->beginFrame();
    Quad white(0, 0, 64, 64, Colorf(1, 1, 1, 1), 0);
    draw(white);
    EXPECT_RGB_NEAR(pixel(32, 32), 1, 1, 1, 0);
}

TEST_F(DrawingTest, FixedDrawAfterAProgramUsesItsOwnVertices) {
    renderer->setUseShaders(true);
    RefPtr<Shader> shader(new Shader());
    std::string vertexSource, pixelSource;
    getBuiltinShaderSources(BP_2D_COLOR, vertexSource, pixelSource);
    shader->setSources(vertexSource, pixelSource);
    shader->postLoad();
    shader->setMatrixSemantic("projMatrix", EMatrixProj);
    shader->setMatrixSemantic("worldMatrix", EMatrixWorld);
    ASSERT_NE(shader->getProgram(), 0u);

    fill(Colorf(0, 0, 0, 1));
    Quad left(0, 0, 32, 64, Colorf(1, 0, 0, 1), 0);
    left.surface().setShader(shader.get());
    draw(left);
    EXPECT_RGB_NEAR(pixel(16, 32), 1, 0, 0, 0); // g_color reached the program
    Quad right(32, 0, 64, 64, Colorf(0, 1, 0, 1), 0);
    draw(right);
    EXPECT_RGB_NEAR(pixel(48, 32), 0, 1, 0, 0);
    EXPECT_RGB_NEAR(pixel(16, 32), 1, 0, 0, 0);
    EXPECT_EQ(renderer->getCurrentShader(), nullptr);
}

TEST_F(DrawingTest, DebugPrimitivesDrawInWorldUnits) {
    fill(Colorf(0, 0, 0, 1));
    renderer->setColor(Colorf(1, 1, 0, 1));
    renderer->drawRect(Vector2f(10.5f, 10.5f), Vector2f(30.5f, 30.5f));
    EXPECT_RGB_NEAR(pixel(20, 10), 1, 1, 0, 0);
    EXPECT_RGB_NEAR(pixel(20, 20), 0, 0, 0, 0);
    renderer->drawLine(Vector2f(0, 50.5f), Vector2f(64, 50.5f));
    EXPECT_RGB_NEAR(pixel(40, 50), 1, 1, 0, 0);
    renderer->drawCircle(Vector2f(32.5f, 32.5f), 20);
    EXPECT_RGB_NEAR(pixel(32, 52), 1, 1, 0, 0);
    // The primitives leave the texture-coordinate array on for surfaces.
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
}

TEST_F(DrawingTest, DebugTextUsesTheSystemFont) {
    ResourceManager* resources = ResourceManager::getInstance();
    if (!resources->getSystemFont()) resources->createBuiltinResources();
    ASSERT_NE(resources->getSystemFont(), nullptr);
    fill(Colorf(0, 0, 0, 1));
    renderer->setColor(Colorf(1, 1, 1, 1));
    renderer->drawText("\xC9WW", Vector2f(0, 0), 32, nullptr);
    int lit = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) lit += pixel(x, y)[0] > 128;
    EXPECT_GT(lit, 20);
    int below = 0;
    for (int x = 0; x < 64; ++x) below += pixel(x, 40)[0] > 0;
    EXPECT_EQ(below, 0);
}

} // namespace QeltTest
