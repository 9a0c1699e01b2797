// Start-up, the frame, the projection, texture objects (under Xvfb).
#include "RenderTestSupport.h"

#include "resources/PixelsBuffer.h"

#include <GL/glew.h>

namespace QeltTest {

using GLSetupTest = GLTest;

// A second renderer in the same context shows what init does, read from its log rows; until init
// the maximum texture size is the 256 default.
TEST_F(GLSetupTest, InitReadsTheDriverLimitsAndCreatesTheFrameBuffer) {
    LogBatch capture;
    RenderSystemOGL fresh;
    EXPECT_EQ(fresh.getMaxTextureSize(), 256u); // before init
    fresh.init();
    const std::string rows = capture.takeText();
    EXPECT_NE(rows.find(" OGL version init "), std::string::npos);
    EXPECT_NE(rows.find(" GL_MAX_TEXTURE_SIZE "), std::string::npos);
    EXPECT_NE(rows.find("generate Frame Buffer = "), std::string::npos);
    // The viewport is set to the whole 64 by 64 test window.
    EXPECT_NE(rows.find(" Set Viewport (0.000000, 0.000000, 64.000000, 64.000000)"), std::string::npos);
    EXPECT_GT(fresh.getMaxTextureSize(), 256u);
    EXPECT_TRUE(fresh.isTextureNonPowerOfTwoSupport());
    EXPECT_NE(fresh.getFrameBuffer(), 0u);

    // A second generate keeps the one object and logs nothing.
    LogBatch again;
    const uint32_t name = fresh.getFrameBuffer();
    // A repeated generate returns true and keeps the existing frame buffer name.
    EXPECT_TRUE(fresh.generateFrameBuffer());
    EXPECT_EQ(fresh.getFrameBuffer(), name);
    EXPECT_EQ(again.takeText().find("generate Frame Buffer"), std::string::npos);
    // Makes the fixture's renderer the current render system again before `fresh` goes out of
    // scope at the end of the test.
    setRenderSystem(renderer.get());
}

TEST_F(GLSetupTest, FrameIsBegunOnceClearedAndPresented) {
    // Ending any frame the fixture left open first makes the next beginFrame start a new frame, so
    // it clears to the new blue colour.
    renderer->endFrame();
    renderer->setClearColor(Colorf(0, 0, 1, 1));
    renderer->beginFrame();
    EXPECT_TRUE(renderer->isInFrame());
    EXPECT_RGB_NEAR(pixel(10, 10), 0, 0, 1, 0);

    // Drawing, then a second beginFrame inside the frame clears nothing.
    fill(Colorf(1, 0, 0, 1));
    // Already in a frame, so nothing is cleared and the red fill stays.
    renderer->beginFrame();
    EXPECT_RGB_NEAR(pixel(10, 10), 1, 0, 0, 0);

    const int swaps = TestGLWindow::window()->swaps;
    renderer->endFrame();
    EXPECT_FALSE(renderer->isInFrame());
    renderer->present();
    // Only present swaps the window; endFrame alone leaves the swap count as it was.
    EXPECT_EQ(TestGLWindow::window()->swaps, swaps + 1);
}

TEST_F(GLSetupTest, WorldOriginIsTheTopLeftPixelAndYGrowsDown) {
    fill(Colorf(0, 0, 0, 1));
    // The quad spans x 0 to 8 and y 0 to 4, so pixels 0-7 by 0-3 are lit and the next column and
    // row stay black.
    Quad corner(0, 0, 8, 4, Colorf(1, 1, 1, 1), 0);
    draw(corner);
    EXPECT_RGB_NEAR(pixel(0, 0), 1, 1, 1, 0);
    EXPECT_RGB_NEAR(pixel(7, 3), 1, 1, 1, 0);
    EXPECT_RGB_NEAR(pixel(8, 0), 0, 0, 0, 0);
    EXPECT_RGB_NEAR(pixel(0, 4), 0, 0, 0, 0);
    EXPECT_RGB_NEAR(pixel(0, kWindowSize - 1), 0, 0, 0, 0);

    // The projection matrix is glOrtho's in the row-vector layout.
    Matrix44 m;
    // Left 0, right 64, bottom 64, top 0, near -6, far 100: m[5] = 2 / (0 - 64), m[10] = -2 / 106,
    // m[13] = -(0 + 64) / (0 - 64) = 1 and m[14] = -(100 - 6) / 106, with the translation held in
    // m[12] to m[14].
    renderer->makeOrthoMatrix(m, 0, 64, 64, 0, -6, 100);
    const float expected[16] = {2.0f / 64, 0, 0, 0, 0, -2.0f / 64, 0, 0, 0, 0, -2.0f / 106, 0,
                                -1, 1, -94.0f / 106, 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m.m[i], expected[i]) << i;
    // The renderer's current projection is this same matrix for the 64 by 64 window.
    EXPECT_EQ(renderer->getProjectionMatrix(), m);
}

TEST_F(GLSetupTest, TexturedQuadsModulateWithTheColour) {
    fill(Colorf(0, 0, 0, 1));
    // RGBA: texels multiplied by the colour.
    Texture* rgba = makeTexture(2, 2, TPF_RGBA, std::vector<uint8_t>(16, 255));
    Quad white(0, 0, 32, 32, Colorf(0.5f, 1, 0.25f, 1), 0, rgba);
    draw(white);
    // White texels times colour (0.5, 1, 0.25) give that colour unchanged.
    EXPECT_RGB_NEAR(pixel(16, 16), 0.5f, 1, 0.25f, 1);

    // Alpha only: colour from the draw colour, coverage from the texel.
    Texture* alpha = makeTexture(2, 2, TPF_ALPHA, std::vector<uint8_t>(4, 128));
    Quad half(32, 0, 64, 32, Colorf(1, 1, 0, 1), 1, alpha);
    draw(half);
    // Alpha 128 with blend mode 1 over black gives 128/255 of yellow's red and green; blue stays
    // 0.
    EXPECT_RGB_NEAR(pixel(48, 16), 128 / 255.0f, 128 / 255.0f, 0, 1);
}

TEST_F(GLSetupTest, TextureWithAlphaBlendsOverTheBackground) {
    fill(Colorf(0, 0, 1, 1));
    // Left column opaque red, right column fully transparent.
    const std::vector<uint8_t> texels = {255, 0, 0, 255, 0, 255, 0, 0, 255, 0, 0, 255, 0, 255, 0, 0};
    Texture* texture = makeTexture(2, 2, TPF_RGBA, texels);
    Quad quad(0, 0, 64, 64, Colorf(1, 1, 1, 1), 1, texture);
    draw(quad);
    EXPECT_RGB_NEAR(pixel(4, 32), 1, 0, 0, 1);
    EXPECT_RGB_NEAR(pixel(60, 32), 0, 0, 1, 1);
}

TEST_F(GLSetupTest, TextureSizesAndUploads) {
    renderer->setTextureNonPowerOfTwoSupport(false);
    // Without non-power-of-two support each side is rounded up: 300 becomes 512 and 200 becomes
    // 256, while 256 and 1 are already powers of two.
    TextureSize padded = renderer->getTextureSize(TextureSize{300, 200});
    EXPECT_EQ(padded.width, 512u);
    EXPECT_EQ(padded.height, 256u);
    TextureSize same = renderer->getTextureSize(TextureSize{256, 1});
    EXPECT_EQ(same.width, 256u);
    EXPECT_EQ(same.height, 1u);
    renderer->setTextureNonPowerOfTwoSupport(true);
    EXPECT_EQ(renderer->getTextureSize(TextureSize{300, 200}).width, 300u);

    uint32_t handle = 0;
    std::vector<uint8_t> pixels(4 * 4 * 4, 10);
    renderer->createTextureHandle(handle, 4, 4, pixels.data(), 0);
    ASSERT_NE(handle, 0u);
    GLint width = 0;
    // Offset (1, 0): a sub-rectangle, the size stays.
    const uint8_t red[4] = {255, 0, 0, 255};
    // A sub-rectangle upload at a non-zero offset keeps the texture's 4-pixel width.
    renderer->setTextureData(handle, 1, 0, 1, 1, red, 0);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 4);
    std::vector<uint8_t> back(4 * 4 * 4);
    renderer->readPixelsFromVRAM(handle, 0, 0, 4, 4, back.data());
    // Byte 4 is the red channel of texel (1, 0), four bytes per texel, so it holds the new 255;
    // texel 0 keeps its 10.
    EXPECT_EQ(back[4], 255);
    EXPECT_EQ(back[0], 10);
    // Offset (0, 0) with a smaller size redefines the texture.
    renderer->setTextureData(handle, 0, 0, 2, 2, pixels.data(), 0);
    // Binds the handle explicitly so the width query does not depend on which texture the previous
    // calls left bound.
    glBindTexture(GL_TEXTURE_2D, handle);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 2);
    renderer->deleteTextureHandle(handle);

    // An alpha-only image 3 pixels wide, uploaded before any setTextureData:
    // rows must be read tightly packed.
    const std::vector<uint8_t> column = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    renderer->createTextureHandle(handle, 3, 3, column.data(), 2);
    std::vector<uint8_t> rgba(3 * 3 * 4);
    renderer->readPixelsFromVRAM(handle, 0, 0, 3, 3, rgba.data());
    // Each source byte lands in the alpha channel of its RGBA texel, so rows of 3 bytes must be
    // read with no padding between them.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(rgba[i * 4 + 3], column[i]) << i;
    renderer->deleteTextureHandle(handle);
}

TEST_F(GLSetupTest, MipmappedTexturesGetTrilinearFilteringAndMaxAnisotropy) {
    // Mipmaps are on only for this one upload and are switched off again right after, so textures
    // made later by other tests are not affected.
    renderer->setMipmapsEnabled(true);
    uint32_t handle = 0;
    std::vector<uint8_t> pixels(3 * 5 * 4, 200);
    renderer->createTextureHandle(handle, 3, 5, pixels.data(), 0);
    renderer->setMipmapsEnabled(false);
    GLint minFilter = 0, magFilter = 0;
    GLfloat anisotropy = 0, maxAnisotropy = 0;
    // These queries read the texture that createTextureHandle left bound.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(magFilter, GL_LINEAR);
    EXPECT_EQ(anisotropy, maxAnisotropy);
    renderer->deleteTextureHandle(handle);
}

TEST_F(GLSetupTest, FramesPerSecond) {
    for (int i = 0; i < 60; ++i) renderer->countFrame(1.0f / 60);
    // Sixty frames of one sixtieth of a second fill one second, giving 60.
    EXPECT_EQ(renderer->getFPS(), 60);
    renderer->countFrame(0.5f);
    renderer->countFrame(0.5f);
    // Two half-second frames make the next full second, so the count is 2.
    EXPECT_EQ(renderer->getFPS(), 2);
}

TEST_F(GLSetupTest, GLErrorsAreReportedOnlyWhenAskedWithTheirNames) {
    LogBatch capture;
    glEnable(0x1234); // GL_INVALID_ENUM
    // Error checking is off by default, so this call logs nothing, not even its tag.
    renderer->checkGLError("quiet");
    renderer->setCheckGLErrors(true);
    glEnable(0x1234);
    renderer->checkGLError("tag");
    const std::string rows = capture.takeText();
    EXPECT_EQ(rows.find("quiet"), std::string::npos);
    EXPECT_NE(rows.find("tag glError GL_INVALID_ENUM"), std::string::npos);
    // Drains every pending error flag, since glGetError returns one per call, so later tests start
    // with none.
    while (glGetError() != GL_NO_ERROR) {}
}

TEST(RenderSystemBase, NextPowerOfTwoAndPlaceholders) {
    // Zero stays 0, and an exact power of two such as 1 is returned unchanged.
    EXPECT_EQ(RenderSystem::nextPowerOfTwo(0), 0u);
    EXPECT_EQ(RenderSystem::nextPowerOfTwo(1), 1u);
    EXPECT_EQ(RenderSystem::nextPowerOfTwo(300), 512u);
    EXPECT_EQ(RenderSystem::nextPowerOfTwo(0x40000001u), 0x80000000u);
    // 0x80000001 has no higher power of two within 32 bits, so the result stops at 0x80000000
    // rather than wrapping around to 0.
    EXPECT_EQ(RenderSystem::nextPowerOfTwo(0x80000001u), 0x80000000u);

    RenderSystemOGL renderer; // not initialised: no GL needed
    LogBatch capture;
    // The base placeholders log a "Need implementations" row and return 0 without any GL call.
    EXPECT_EQ(renderer.generateRenderBuffer(), 0u);
    renderer.deleteBuffers();
    const std::string rows = capture.takeText();
    EXPECT_NE(rows.find("Need implementations RenderSystem::generateRenderBuffer()"), std::string::npos);
    EXPECT_NE(rows.find("Need implementations RenderSystem::deleteBuffers()"), std::string::npos);
    EXPECT_EQ(renderer.getMaxTextureSize(), 256u);
}

} // namespace QeltTest
