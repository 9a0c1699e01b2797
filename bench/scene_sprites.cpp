// Frame time of N sprites moved from Lua every frame, beside a minimal OpenGL
// program of our own that draws the same N quads in one batch.
//
// Run under a display (xvfb-run -a -s "-screen 0 1920x1080x24"). Prints one
// line per N: engine ms/frame (and its update part), floor ms/frame and their
// ratio, each the median of frames that alternate between the two. The bench
// calls the frame's steps itself, not the main loop, so the loop's 1 ms sleep
// is in neither figure. Counts may be given as arguments.
//
// The "Lua loop" column is the update's script alone: the same loop over the
// same sprites with the same arithmetic, calling an empty Lua function in
// place of the engine's method. It is what the interpreter costs before any
// engine code runs, measured in the same run; "(+ lookup)" is that loop with
// the method also looked up on each sprite (luabind's __index), not called.
//
// Instruction counts (steady on a shared machine) of the measured frames:
//   valgrind --tool=callgrind --toggle-collect='*measuredFrame*' bench/scene_sprites 1000
// and '*measuredFloorFrame*' for the floor's.
#include "render/opengl/RenderSystemOGL.h"
#include "scene/EntityManager.h"
#include "script/ScriptManager.h"
#include "support/HiddenGLWindow.h"

#include <GL/glew.h>
#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace QeltEngine;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kWarmup = 3;
constexpr int kFrames = 41;

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// One frame of the engine; the measured ones go through measuredFrame, so a
// profiler can count just those.
__attribute__((noinline)) void engineFrame(RenderSystemOGL& renderer, EntityManager& m, double& start,
                                           double& updated) {
    start = nowMs();
    m.update(1.0f / 60);
    updated = nowMs();
    renderer.beginFrame();
    m.renderTree();
    renderer.endFrame();
    glFinish();
}

__attribute__((noinline)) void measuredFrame(RenderSystemOGL& renderer, EntityManager& m, double& start,
                                             double& updated) {
    engineFrame(renderer, m, start, updated);
}

__attribute__((noinline)) void floorFrame(std::vector<float>& vertices, int n, int f) {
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
}

__attribute__((noinline)) void measuredFloorFrame(std::vector<float>& vertices, int n, int f) {
    floorFrame(vertices, n, f);
}

// The floor's own state, set up around each of its frames and taken down
// again, so the engine's frames in between find the state they left.
void floorFrameWithState(RenderSystemOGL& renderer, std::vector<float>& vertices, int n, int f, bool measured) {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, kWidth, kHeight, 0, -6, 100);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glUseProgram(0);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glColor4f(1, 0.5f, 0.25f, 1);
    if (measured) measuredFloorFrame(vertices, n, f);
    else floorFrame(vertices, n, f);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    renderer.resetStateCache();
}

// Runs one of the script's reference loops.
void callBench(lua_State* L, const char* loop) {
    lua_getglobal(L, "bench");
    lua_getfield(L, -1, loop);
    lua_call(L, 0, 0);
    lua_pop(L, 1);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

struct Figures {
    double engineMs = 0, updateMs = 0, floorMs = 0, loopMs = 0, lookupMs = 0;
};

// The body of the update's loop: each sprite's place this frame, as x and y,
// handed to a call. The reference loops differ from the engine's only in
// that call.
std::string moveLoop(const std::string& call) {
    return "  bench.t = bench.t + 1\n"
           "  local t = bench.t\n"
           "  for i, s in ipairs(bench.sprites) do\n"
           "    local x, y = (i * 7 + t) % 1024, (i * 13 + t) % 768\n"
           "    " + call + "\n"
           "  end\n";
}

// Engine and floor frames alternate, so both meet the same load of a shared
// machine; each figure is the median of its frames.
bool measure(RenderSystemOGL& renderer, int n, Figures& out) {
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
        "local function nothing(s, x, y) end\n"
        "bench.driver.onUpdate:add(function(e, dt)\n" + moveLoop("s:setXY(x, y)") + "end)\n"
        "function bench.loopAlone()\n" + moveLoop("nothing(s, x, y)") + "end\n"
        "function bench.loopWithLookup()\n" + moveLoop("local method = s.setXY; nothing(s, x, y)") + "end\n",
        "bench");
    if (!made) return false; // the script's error is in the log; there is nothing to measure
    EntityManager* m = EntityManager::getInstance();
    std::vector<float> vertices(static_cast<std::size_t>(n) * 8);
    std::vector<double> engine, update, floorTimes, loopTimes, lookupTimes;
    lua_State* L = scripts->getLuaState();
    for (int f = 0; f < kWarmup + kFrames; ++f) {
        const bool measured = f >= kWarmup;
        double start = 0, updated = 0;
        if (measured) measuredFrame(renderer, *m, start, updated);
        else engineFrame(renderer, *m, start, updated);
        const double end = nowMs();
        floorFrameWithState(renderer, vertices, n, f, measured);
        const double floorEnd = nowMs();
        callBench(L, "loopAlone");
        const double loopEnd = nowMs();
        callBench(L, "loopWithLookup");
        const double lookupEnd = nowMs();
        if (!measured) continue;
        engine.push_back(end - start);
        update.push_back(updated - start);
        floorTimes.push_back(floorEnd - end);
        loopTimes.push_back(loopEnd - floorEnd);
        lookupTimes.push_back(lookupEnd - loopEnd);
    }
    scripts->doString("getGameRoot():destroyChilds(); bench = nil; collectgarbage()", "bench end");
    m->update(1.0f / 60);
    out.engineMs = median(engine);
    out.updateMs = median(update);
    out.floorMs = median(floorTimes);
    out.loopMs = median(loopTimes);
    out.lookupMs = median(lookupTimes);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Sprite counts may be given on the command line (a profiler run takes one).
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {1000, 10000, 50000};
    std::string error;
    if (!QeltTest::openHiddenGLWindow("scene bench", kWidth, kHeight, &error).engineWindow) {
        std::fprintf(stderr, "no GL window: %s\n", error.c_str());
        return 1;
    }
    RenderSystemOGL renderer;
    renderer.init();
    setRenderSystem(&renderer);
    EntityManager::getInstance();

    std::printf("%8s %11s %11s %11s %11s %11s %7s\n", "sprites", "engine ms", "(update ms)", "GL floor ms",
                "Lua loop ms", "(+ lookup)", "ratio");
    for (int n : counts) {
        Figures figures;
        if (!measure(renderer, n, figures)) {
            std::fprintf(stderr, "the sprites' script failed (see the log)\n");
            setRenderSystem(nullptr);
            return 1;
        }
        std::printf("%8d %11.2f %11.2f %11.2f %11.2f %11.2f %7.2f\n", n, figures.engineMs, figures.updateMs,
                    figures.floorMs, figures.loopMs, figures.lookupMs, figures.engineMs / figures.floorMs);
        std::fflush(stdout);
    }
    setRenderSystem(nullptr);
    return 0;
}
