// Pixels of 3D meshes drawn by the OpenGL renderer under Xvfb: a lit cube
// and sphere and a textured cube, through a perspective and an orthographic
// camera. The window is 64 x 64 pixels over the extended world of
// 1366 x 768, so the perspective keeps its unscaled framing.
#include "app/IWindow.h"
#include "platform/window/NativeWindow.h"
#include "render/opengl/RenderSystemOGL.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"
#include "scene/Entity.h"
#include "scene/EntityManager.h"
#include "scene/SpriteEntity.h"
#include "scene3d/Camera.h"
#include "scene3d/Light.h"
#include "scene3d/RenderedObject3D.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace QeltEngine;

namespace {

constexpr int kSize = 64;
using RGB = std::array<int, 3>;

class WideWindow : public IWindow {
public:
    WideWindow() : IWindow(Vector2f(kSize, kSize), Vector2f(1366, 768)) {}
    void swapBuffers() override {}
};

class Pixels3D : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (s_glWindow) return;
        std::string error;
        sdl::setPixelFormat(true);
        s_glWindow = sdl::createWindow("3d test", 0, 0, kSize, kSize, {}, &error);
        ASSERT_NE(s_glWindow, nullptr) << error;
        s_context = sdl::createGLContext(s_glWindow, &error);
        ASSERT_NE(s_context, nullptr) << error;
        ASSERT_TRUE(sdl::makeCurrent(s_glWindow, s_context, &error)) << error;
        s_window = new WideWindow();
    }

    void SetUp() override {
        ASSERT_NE(s_context, nullptr);
        renderer = std::make_unique<RenderSystemOGL>();
        renderer->init();
        setRenderSystem(renderer.get());
        renderer->setViewport();
        m = EntityManager::getInstance();
    }

    void TearDown() override {
        // Entities made since the last frame become children first.
        m->processPending();
        m->getGui()->destroyChilds();
        m->getGame()->destroyChilds();
        m->update(0.01f);
        textures.clear();
        setRenderSystem(nullptr);
        renderer.reset();
    }

    void frame() {
        m->update(0.01f);
        renderer->beginFrame();
        m->renderTree();
        renderer->endFrame();
    }

    static RGB pixel(int x, int y) {
        uint8_t rgba[4] = {};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, kSize - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }

    static void expectNear(const RGB& actual, const RGB& expected, int tolerance = 3) {
        for (int i = 0; i < 3; ++i)
            EXPECT_LE(std::abs(actual[i] - expected[i]), tolerance)
                << "got " << actual[0] << "," << actual[1] << "," << actual[2] << " want " << expected[0] << ","
                << expected[1] << "," << expected[2];
    }

    Light* frontLight(float z) {
        Light* light = new Light();
        light->setLightType(Light::ELightTypeDirectional);
        light->setPosition(Vector3(0, 0, z));
        light->setDiffuseColor(Colorf(0.5f, 0.5f, 0.5f, 1));
        light->setAmbientColor(Colorf(0, 0, 0, 1));
        return light;
    }

    RenderedObject3D* redShape(bool sphere) {
        auto* o = new RenderedObject3D();
        if (sphere) o->createSphere(24);
        else o->createCube();
        o->setColor(Colorf(1, 0, 0, 1));
        return o;
    }

    EntityManager* m = nullptr;
    std::unique_ptr<RenderSystemOGL> renderer;
    std::vector<RefPtr<Texture>> textures;
    static inline sdl::WindowHandle s_glWindow = nullptr;
    static inline sdl::GLContextHandle s_context = nullptr;
    static inline WideWindow* s_window = nullptr;
};

// Lit red: the global ambient 0.2 plus the light's diffuse 0.5 times the
// cosine between the normal and the light.
constexpr int kLitFront = 178; // (0.2 + 0.5) x 255
constexpr int kUnlit = 51;     // 0.2 x 255

TEST_F(Pixels3D, LitCubeAndSphereInPerspective) {
    for (bool sphere : {false, true}) {
        SCOPED_TRACE(sphere ? "sphere" : "cube");
        auto* camera = new Camera();
        camera->setPosition(Vector3(0, 0, 5));
        redShape(sphere);
        Light* light = frontLight(1);
        frame();
        frame();
        expectNear(pixel(32, 32), RGB{kLitFront, 0, 0});
        expectNear(pixel(2, 2), RGB{0, 0, 0});
        // Light from behind: only the ambient terms remain on the front.
        light->setPosition(Vector3(0, 0, -1));
        frame();
        frame();
        expectNear(pixel(32, 32), RGB{kUnlit, 0, 0});
        if (sphere) {
            light->setPosition(Vector3(0, 0, 1));
            frame();
            frame();
            // Towards the rim the surface turns away from the light.
            const RGB rim = pixel(36, 32);
            EXPECT_LT(rim[0], kLitFront - 20);
            EXPECT_GT(rim[0], kUnlit - 3);
        }
        m->getGui()->destroyChilds();
        m->update(0.01f);
    }
}

TEST_F(Pixels3D, DepthsOfThePreviousFrameHideNothing) {
    // A frame's depths are cleared before its first 3D draw: a cube that
    // moves away from the camera is not hidden behind where it was.
    auto* camera = new Camera();
    camera->setPosition(Vector3(0, 0, 5));
    RenderedObject3D* cube = redShape(false);
    frontLight(1);
    frame();
    frame();
    expectNear(pixel(32, 32), RGB{kLitFront, 0, 0});
    cube->setPosition(Vector3(0, 0, -3));
    frame();
    expectNear(pixel(32, 32), RGB{kLitFront, 0, 0});
    expectNear(pixel(2, 2), RGB{0, 0, 0});
}

TEST_F(Pixels3D, TexturedCubeUnlit) {
    auto* camera = new Camera();
    camera->setPosition(Vector3(0, 0, 5));
    auto* cube = new RenderedObject3D();
    cube->createCube();
    // Quadrants of 2 x 2 texels (so filtering inside one stays pure): first
    // rows red then green, last rows blue then white.
    RefPtr<Texture> t = ResourceManager::getInstance()->createTexture(" for 3d test", 4, 4, TPF_RGBA);
    std::vector<uint8_t> rgba;
    const uint8_t colours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            const uint8_t* c = colours[(row / 2) * 2 + col / 2];
            rgba.insert(rgba.end(), c, c + 4);
        }
    t->updateContent(rgba.data());
    textures.push_back(t);
    cube->setTexture(t.get());
    frame();
    frame();
    // The front face's corners as the half turn about Z places them.
    expectNear(pixel(28, 26), RGB{255, 0, 0}, 6);
    expectNear(pixel(36, 26), RGB{0, 0, 255}, 6);
    expectNear(pixel(28, 38), RGB{0, 255, 0}, 6);
    expectNear(pixel(36, 38), RGB{255, 255, 255}, 6);
    // A 2D draw after the 3D one gets its own projection back.
    auto* sprite = new SpriteEntity();
    sprite->setSize(Vector2f(137, 77));
    sprite->setPosition(Vector2f(100, 100));
    sprite->setColor(Colorf(0, 1, 1, 1));
    sprite->attachTo(m->getTop());
    frame();
    expectNear(pixel(7, 10), RGB{0, 255, 255});
}

TEST_F(Pixels3D, OrthographicCameraMapsWorldUnits) {
    auto* camera = new Camera();
    camera->setPosition(Vector3(0, 0, 10));
    camera->setOrthoProjection(-1, 1, -1, 1, 1, 100);
    for (bool sphere : {false, true}) {
        RenderedObject3D* shape = redShape(sphere);
        shape->setScale(Vector3(100, 100, 1));
        // A world point of the extended world, y down: a quarter across.
        shape->setPosition(Vector3(sphere ? 1024.5f : 341.5f, 384, 0));
    }
    frontLight(1);
    frame();
    frame();
    expectNear(pixel(16, 32), RGB{kLitFront, 0, 0}, 4);
    expectNear(pixel(48, 32), RGB{kLitFront, 0, 0}, 4);
    expectNear(pixel(32, 32), RGB{0, 0, 0});
    expectNear(pixel(16, 5), RGB{0, 0, 0});
}

TEST_F(Pixels3D, ADestroyedLightNoLongerShines) {
    // Two front lights of diffuse 0.2 each over the ambient 0.2: 0.6, then
    // with one of them destroyed 0.4. The GL light numbers past the new
    // count must go dark, or the survivor is counted twice.
    auto* camera = new Camera();
    camera->setPosition(Vector3(0, 0, 5));
    redShape(false);
    Light* lights[2];
    for (Light*& light : lights) {
        light = frontLight(1);
        light->setDiffuseColor(Colorf(0.2f, 0.2f, 0.2f, 1));
    }
    frame();
    frame();
    expectNear(pixel(32, 32), RGB{153, 0, 0});
    EXPECT_EQ(renderer->getLights().size(), 2u);
    lights[0]->destroy();
    frame();
    frame();
    EXPECT_EQ(renderer->getLights().size(), 1u);
    expectNear(pixel(32, 32), RGB{102, 0, 0});
    lights[1]->destroy();
    frame();
    frame();
    expectNear(pixel(32, 32), RGB{255, 0, 0}); // no light: unlit colour
}

} // namespace
