// Render targets, texture read-back and screenshots (under Xvfb).
#include "RenderTestSupport.h"

#include "support/TempFolder.h"

#include <GL/glew.h>

#include <filesystem>
#include <fstream>

namespace QeltTest {

using RenderTargetTest = GLTest;

TEST_F(RenderTargetTest, ProjectionCoversTheSpriteArea) {
    Texture* target = makeTexture(256, 128, TPF_RGBA, std::vector<uint8_t>(256 * 128 * 4, 0));
    RenderTargetArea area;
    area.texture = target;
    area.screenPosition = Vector2f(500, 300);
    area.hotSpot = Vector2f(128, 64);
    renderer->setRenderTarget(area);
    Matrix44 expected;
    renderer->makeOrthoMatrix(expected, 372, 628, 236, 364, -6, 100);
    EXPECT_EQ(renderer->getProjectionMatrix(), expected);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 256);
    EXPECT_EQ(viewport[3], 128);

    area.hotSpot = Vector2f(0, 0);
    renderer->setRenderTarget(area);
    renderer->makeOrthoMatrix(expected, 500, 756, 300, 428, -6, 100);
    EXPECT_EQ(renderer->getProjectionMatrix(), expected);

    // Back on the window: the projection and viewport of setViewport.
    renderer->leaveRenderTarget();
    renderer->makeOrthoMatrix(expected, 0, 64, 64, 0, -6, 100);
    EXPECT_EQ(renderer->getProjectionMatrix(), expected);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], kWindowSize);
    EXPECT_FALSE(renderer->isRenderTargetActive());
}

TEST_F(RenderTargetTest, DrawnTargetIsReadBackAndDrawnToTheWindow) {
    Texture* target = makeTexture(32, 16, TPF_RGBA, std::vector<uint8_t>(32 * 16 * 4, 77));
    RenderTargetArea area;
    area.texture = target;
    area.screenPosition = Vector2f(100, 50); // hot spot 0: world (100, 50)-(132, 66)
    renderer->setRenderTarget(area);
    // The target starts transparent; red over its top-left quarter, twice at
    // half alpha: the target's alpha accumulates to 1.
    Quad red(100, 50, 116, 58, Colorf(1, 0, 0, 0.5f), 1);
    draw(red);
    draw(red);
    renderer->leaveRenderTarget();

    std::vector<uint8_t> back(32 * 16 * 4);
    renderer->readPixelsFromVRAM(target->getTextureHandle(), 0, 0, 32, 16, back.data());
    auto at = [&](int x, int row) { return &back[(row * 32 + x) * 4]; };
    // Texture row 0 is the area's top edge.
    EXPECT_NEAR(at(2, 2)[0], 191, 2); // 0.5 + 0.5 * 0.5
    EXPECT_EQ(at(2, 2)[1], 0);
    EXPECT_EQ(at(2, 2)[3], 255);
    EXPECT_EQ(at(20, 12)[3], 0);
    EXPECT_EQ(at(20, 12)[0], 0);

    // Without frame buffer support the texture image gives the same bytes.
    std::vector<uint8_t> viaFbo(10 * 10 * 4), viaImage(10 * 10 * 4);
    renderer->readPixelsFromVRAM(target->getTextureHandle(), 5, 5, 10, 10, viaFbo.data());
    renderer->setFrameBufferSupported(false);
    renderer->readPixelsFromVRAM(target->getTextureHandle(), 5, 5, 10, 10, viaImage.data());
    renderer->setFrameBufferSupported(true);
    EXPECT_EQ(viaFbo, viaImage);

    // The target's texture on the window.
    fill(Colorf(0, 0, 1, 1));
    Quad onScreen(0, 0, 64, 32, Colorf(1, 1, 1, 1), 4, target);
    draw(onScreen);
    EXPECT_RGB_NEAR(pixel(4, 4), 191 / 255.0f, 0, 0, 2);
    EXPECT_RGB_NEAR(pixel(60, 28), 0, 0, 1, 0);
}

TEST_F(RenderTargetTest, FrameBufferLostWithTheContextIsMadeAgain) {
    const GLuint old = renderer->getFrameBuffer();
    ASSERT_NE(old, 0u);
    renderer->setViewport(); // same context: kept
    EXPECT_EQ(renderer->getFrameBuffer(), old);
    glDeleteFramebuffers(1, &old); // what a new context looks like to the renderer
    LogBatch capture;
    renderer->setViewport();
    EXPECT_NE(capture.takeText().find("generate Frame Buffer = "), std::string::npos);
    EXPECT_TRUE(glIsFramebuffer(renderer->getFrameBuffer()));
}

TEST_F(RenderTargetTest, ScreenshotIsAJpegOfTheWindow) {
    TempFolder folder;
    fill(Colorf(1, 1, 1, 1));
    const std::string path = folder.slash() + "shot.jpg";
    renderer->saveScreenshot(path);
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file.good());
    unsigned char header[3] = {};
    file.read(reinterpret_cast<char*>(header), 3);
    EXPECT_EQ(header[0], 0xFF);
    EXPECT_EQ(header[1], 0xD8);

    std::vector<uint8_t> rgb(kWindowSize * kWindowSize * 3, 0);
    renderer->readFramebufferRGB(kWindowSize, kWindowSize, rgb.data());
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb.back(), 255);
}

} // namespace QeltTest
