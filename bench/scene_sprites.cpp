// Frame time of N sprites moved from Lua every frame, beside a minimal OpenGL
// program of our own that draws the same N quads in one batch.
//
// Run under a display (xvfb-run -a -s "-screen 0 1920x1080x24"). Prints one
// line per N: engine ms/frame, floor ms/frame and their ratio.
#include "render/opengl/RenderSystemOGL.h"
#include "scene/EntityManager.h"
#include "script/ScriptManager.h"
#include "support/HiddenGLWindow.h"

#include <GL/glew.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace QeltEngine;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kWarmup = 3;
constexpr int kFrames = 20;

double g_updateMs = 0; // of the engine's frame: the update (Lua included)

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double engineFrameMs(RenderSystemOGL& renderer, int n) {
    ScriptManager* scripts = ScriptManager::getInstance();
    bool made = scripts->doString(
        "bench = { sprites = {}, t = 0 }\n"
        "for i = 1, " + std::to_string(n) + " do\n"
        "  local s = CreateSpriteEntity('')\n"
        "  s:setSize(8, 8)\n"
        "  s:setColor(1, 0.5, 0.25, 1)\n"
        "  bench.sprites[i] = s\n"
        "end\n"
        "bench.driver = CreateEntity()\n"
        "bench.driver.onUpdate:add(function(e, dt)\n"
        "  bench.t = bench.t + 1\n"
        "  local t = bench.t\n"
        "  for i, s in ipairs(bench.sprites) do\n"
        "    s:setXY((i * 7 + t) % 1024, (i * 13 + t) % 768)\n"
        "  end\n"
        "end)\n",
        "bench");
    if (!made) return -1; // the script's error is in the log; there is nothing to measure
    EntityManager* m = EntityManager::getInstance();
    double total = 0;
    g_updateMs = 0;
    for (int f = 0; f < kWarmup + kFrames; ++f) {
        double start = nowMs();
        m->update(1.0f / 60);
        if (f >= kWarmup) g_updateMs += nowMs() - start;
        renderer.beginFrame();
        m->renderTree();
        renderer.endFrame();
        glFinish();
        if (f >= kWarmup) total += nowMs() - start;
    }
    scripts->doString("getGameRoot():destroyChilds(); bench = nil; collectgarbage()", "bench end");
    m->update(1.0f / 60);
    g_updateMs /= kFrames;
    return total / kFrames;
}

double floorFrameMs(int n) {
    std::vector<float> vertices(static_cast<std::size_t>(n) * 8);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kWidth, kHeight, 0, -6, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glUseProgram(0);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glColor4f(1, 0.5f, 0.25f, 1);
    double total = 0;
    for (int f = 0; f < kWarmup + kFrames; ++f) {
        double start = nowMs();
        glClear(GL_COLOR_BUFFER_BIT);
        for (int i = 0; i < n; ++i) {
            float x = static_cast<float>((i * 7 + f) % 1024) - 4;
            float y = static_cast<float>((i * 13 + f) % 768) - 4;
            float* v = &vertices[static_cast<std::size_t>(i) * 8];
            v[0] = x; v[1] = y; v[2] = x; v[3] = y + 8; v[4] = x + 8; v[5] = y + 8; v[6] = x + 8; v[7] = y;
        }
        glVertexPointer(2, GL_FLOAT, 0, vertices.data());
        glDrawArrays(GL_QUADS, 0, n * 4);
        glFinish();
        if (f >= kWarmup) total += nowMs() - start;
    }
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    return total / kFrames;
}

} // namespace

int main() {
    std::string error;
    if (!QeltTest::openHiddenGLWindow("scene bench", kWidth, kHeight, &error).engineWindow) {
        std::fprintf(stderr, "no GL window: %s\n", error.c_str());
        return 1;
    }
    RenderSystemOGL renderer;
    renderer.init();
    setRenderSystem(&renderer);
    EntityManager::getInstance();

    std::printf("%8s %14s %14s %14s %8s\n", "sprites", "engine ms", "(update ms)", "GL floor ms", "ratio");
    for (int n : {1000, 10000, 50000}) {
        double engine = engineFrameMs(renderer, n);
        if (engine < 0) {
            std::fprintf(stderr, "the sprites' script failed (see the log)\n");
            setRenderSystem(nullptr);
            return 1;
        }
        renderer.resetStateCache();
        double floorMs = floorFrameMs(n);
        renderer.resetStateCache();
        std::printf("%8d %14.2f %14.2f %14.2f %8.2f\n", n, engine, g_updateMs, floorMs, engine / floorMs);
        std::fflush(stdout);
    }
    setRenderSystem(nullptr);
    return 0;
}
