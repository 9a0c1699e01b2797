#pragma once
#include "support/TestGLWindow.h"
#include "foundation/Log.h"
#include "render/Surface.h"
#include "render/opengl/RenderSystemOGL.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QeltTest {

using namespace QeltEngine;

constexpr int kWindowSize = 64;


// One hidden window with its GL context for the whole test program (under
// Xvfb), and a fresh OpenGL renderer for each test.
class GLTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TestGLWindow::open("render test", kWindowSize, kWindowSize);
    }

    void SetUp() override {
        ASSERT_NE(TestGLWindow::context(), nullptr);
        TestGLWindow::window()->setSizes(Vector2f(kWindowSize, kWindowSize), Vector2f(kWindowSize, kWindowSize));
        renderer = std::make_unique<RenderSystemOGL>();
        renderer->init();
        setRenderSystem(renderer.get());
        renderer->beginFrame();
    }

    void TearDown() override {
        textures.clear();
        if (renderer) {
            renderer->endFrame();
            renderer->setUseShaders(false);
        }
        setRenderSystem(nullptr);
        renderer.reset();
        // Leave no state for the next test's fresh renderer to trip over.
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_ALPHA_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glUseProgram(0);
        glDisableVertexAttribArray(0);
        glDisableVertexAttribArray(1);
    }

    // RGBA of the window pixel at (x, y), y counted from the top.
    static std::array<int, 4> pixel(int x, int y) {
        uint8_t rgba[4] = {};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, kWindowSize - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2], rgba[3]};
    }

    // A texture of the given size and format holding `pixels`.
    Texture* makeTexture(uint32_t width, uint32_t height, TexturePixelFormat format,
                         const std::vector<uint8_t>& pixels) {
        RefPtr<Texture> texture = ResourceManager::getInstance()->createTexture(" for test", width, height, format);
        texture->updateContent(pixels.data());
        textures.push_back(texture);
        return texture.get();
    }

    // A drawable of one surface: a quad (triangle fan) over the world rectangle
    // (x0, y0)-(x1, y1) with the whole texture on it.
    struct Quad {
        std::unique_ptr<Surface[]> surfaces{new Surface[1]};
        RenderBatch batch;
        bool settingsApplied = false;

        Quad(float x0, float y0, float x1, float y1, const Colorf& color, int blend, Texture* texture = nullptr) {
            const Vector2f vertices[4] = {Vector2f(x0, y0), Vector2f(x0, y1), Vector2f(x1, y1), Vector2f(x1, y0)};
            const Vector2f coords[4] = {Vector2f(0, 0), Vector2f(0, 1), Vector2f(1, 1), Vector2f(1, 0)};
            surfaces[0].setVertices(vertices, 4, false);
            surfaces[0].setTexCoords(coords, 4, false);
            surfaces[0].setTexture(texture);
            batch.surfaces = surfaces.get();
            batch.surfaceCount = 1;
            batch.color = color;
            batch.blendMode = blend;
            batch.textureSettingsApplied = &settingsApplied;
        }
        Surface& surface() { return surfaces[0]; }
    };

    void draw(Quad& quad) { renderer->renderBatch(quad.batch); }
    void fill(const Colorf& color) {
        Quad background(0, 0, kWindowSize, kWindowSize, color, 0);
        draw(background);
    }

    std::unique_ptr<RenderSystemOGL> renderer;
    std::vector<RefPtr<Texture>> textures;

};

inline int byteOf(float v) { return static_cast<int>(std::lround(v * 255.0f)); }

// Every colour channel within `tolerance` of the expected 0..1 values.
#define EXPECT_RGB_NEAR(actual, r, g, b, tolerance)          \
    do {                                                     \
        auto px_ = (actual);                                 \
        EXPECT_NEAR(px_[0], QeltTest::byteOf(r), tolerance); \
        EXPECT_NEAR(px_[1], QeltTest::byteOf(g), tolerance); \
        EXPECT_NEAR(px_[2], QeltTest::byteOf(b), tolerance); \
    } while (0)

} // namespace QeltTest
