// Cost of the shapes a script can build cheaply (deep chains, nested
// sequences, chains of order lists, name links, queued moves), each beside a
// flat scene of the same size: the same number of the same objects, made by
// the same calls where they apply, as siblings under one parent.
//
// Each shape is built from Lua, as a game's script builds it, at three sizes
// (10,000, 20,000 and 40,000 objects unless sizes are given). Printed per
// shape and size, in milliseconds, for the shape, the flat scene and their
// ratio:
//   build        the script's calls that make the scene;
//   first frame  the frame after them, where the queued work lands (new
//                entities joining the game layer, queued moves, lists
//                sorted, a sequence's parent links resolved);
//   frame        a later frame as the main loop runs it: the dispatcher's
//                update (the tree's update and pending passes, and the hit
//                test of the mouse pointer, which rests over the scene's
//                first object) and the draw of the tree, with glFinish.
// Linear growth shows as a ratio that stays put as the size doubles; a walk
// per level or per path shows as a ratio that grows with the size.
//
// Rounds alternate between the flat scene and the shape (flat first, so the
// reference is there even when the shape runs out of time), each round
// building its scene afresh and destroying it afterwards; builds and first
// frames are the medians of the rounds, frames the median of every round's
// frames. An unprinted round of the flat scene comes first: the first use of
// the process's memory (and of each class from Lua) costs more than the
// work. The sprites are 8x8 quads of a colour, spread over the screen, a
// chain's child placed relative to its parent so it lands where the flat
// scene's sibling of the same index does; composition elements have no
// picture, so they cost their walks and draw nothing.
//
// The shapes (names for the command line):
//   diamond        composition sequences nested as a diamond: each level two
//                  sequences that both hold both sequences of the next, under
//                  one top sequence; every sequence holds a run of plain
//                  elements. Its size is its depth: 9 levels per 10,000
//                  (at most 60, under the nesting limit), and 2 x levels
//                  sequences holding size / (2 x levels) elements each, so
//                  the element count matches the other shapes'. Flat: one
//                  sequence holding the same sequences, empty, and the same
//                  elements.
//   ordered-chain  a chain of sprites, each ordered into one entity outside
//                  it (setOrderParent). Flat: siblings, each ordered into
//                  that entity.
//   order-links    sprites side by side, each ordered into the next one
//                  (setOrderParent), linked from the far end. Flat: each
//                  ordered into the last one, in the same order.
//   ordered-own    a chain of sprites, each ordered into its own parent.
//                  Flat: siblings, each ordered into their parent.
//   clipped-chain  a chain of sprites, each with a clip box (setScissorBox)
//                  holding the whole screen. Flat: siblings with the same box.
//   element-chain  one sequence whose elements each move with the one before
//                  (setParentElement). Flat: each moves with the sequence.
//   element-names  the same chain given by names (registerParentInfo).
//                  Flat: as element-chain's, with the names set.
//   reversal       a chain already in the scene reversed with queued attachTo
//                  moves, asked twice in one frame: from the far end, then
//                  again from the near end (the second call of each entity
//                  replaces its first, so every move but the last waits for
//                  the one after it); here the build is the calls, the first
//                  frame the one that applies them. Flat: siblings under one
//                  group all moved to another group, in the same two orders.
//
// Every size of every shape runs in a child process of its own with a time
// budget (30 s unless --budget says otherwise), so the bench runs whatever
// a shape costs: a figure the run did not reach within its budget prints as
// "> N s", the figures it did reach are those of the rounds it finished (the
// line under the row counts them), and a shape over its budget is not run at
// the larger sizes. A run whose script was refused something (a log row)
// says so under its row.
//
// Run under a display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/scene_shapes
//       [--budget seconds] [--rounds n] [--frames n] [shape...] [size...]
#include "input/InputDispatcher.h"
#include "render/opengl/RenderSystemOGL.h"
#include "resources/ResourceManager.h"
#include "scene/EntityManager.h"
#include "script/ScriptManager.h"
#include "support/HiddenGLWindow.h"
#include "ui/ControlsInputScene.h"

#include <GL/glew.h>
#include <lua.hpp>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace QeltEngine;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr float kFrameTime = 1.0f / 60;

struct Shape {
    const char* name;
    // Runs untimed before each build (the scene the timed calls change).
    bool hasSetup;
};

const Shape kShapes[] = {
    {"diamond", false},       {"ordered-chain", false}, {"order-links", false},   {"ordered-own", false},
    {"clipped-chain", false}, {"element-chain", false}, {"element-names", false}, {"reversal", true},
};

struct Options {
    double budgetSeconds = 30;
    int rounds = 3;
    int frames = 7;
};

// The diamond's levels and the run of plain elements in each of its
// sequences, for a size.
struct Diamond {
    int levels = 1;
    int run = 1;
};

Diamond diamondFor(int size) {
    Diamond d;
    d.levels = std::max(1, std::min(60, static_cast<int>(std::lround(size * 9.0 / 10000))));
    d.run = std::max(1, static_cast<int>(std::lround(size / (2.0 * d.levels))));
    return d;
}

// The builders. Each shape has a build for the shape and one for the flat
// scene (flat true), both keeping in bench.scene what clear() destroys and
// check() looks at.
const char* const kScript = R"LUA(
bench = {}
local shapes = {}
local W, H = 1000, 744

-- Where object i lands on the screen.
local function place(i) return (i * 7) % W + 12, (i * 13) % H + 12 end

local function sprite()
  local s = CreateSpriteEntity('')
  s:setSize(8, 8)
  s:setColor(1, 0.5, 0.25, 1)
  return s
end

-- Each sprite a child of the one before; each(sprite, parent) runs on every
-- new one (parent nil for the first).
local function chain(n, each)
  local list, prev, px, py = {}, nil, 0, 0
  for i = 1, n do
    local s = sprite()
    local x, y = place(i)
    s:setXY(x - px, y - py)
    if prev then s:attachTo(prev) end
    if each then each(s, prev) end
    list[i], prev, px, py = s, s, x, y
  end
  return list
end

-- The same sprites as siblings under one group.
local function row(n, each)
  local group = CreateRenderedObject()
  local list = {}
  for i = 1, n do
    local s = sprite()
    s:setXY(place(i))
    s:attachTo(group)
    if each then each(s, group) end
    list[i] = s
  end
  return group, list
end

local function checkChain(list)
  if not list[#list]:hasParent(list[1]) then return 'the chain is not one chain' end
end

shapes['ordered-chain'] = function(flat, n)
  local outside = CreateRenderedObject()
  local function order(s) s:setOrderParent(outside) end
  if flat then
    local group = row(n, order)
    bench.scene = { tops = { group, outside } }
  else
    local list = chain(n, order)
    bench.scene = { tops = { list[1], outside }, chain = list }
  end
end

shapes['order-links'] = function(flat, n)
  local group, list = row(n)
  for i = n - 1, 1, -1 do list[i]:setOrderParent(flat and list[n] or list[i + 1]) end
  bench.scene = { tops = { group } }
end

shapes['ordered-own'] = function(flat, n)
  local function order(s, parent) if parent then s:setOrderParent(parent) end end
  if flat then
    bench.scene = { tops = { (row(n, order)) } }
  else
    local list = chain(n, order)
    bench.scene = { tops = { list[1] }, chain = list }
  end
end

shapes['clipped-chain'] = function(flat, n)
  local function clip(s) s:setScissorBox(-1024, -768, 1024, 768) end
  if flat then
    bench.scene = { tops = { (row(n, clip)) } }
  else
    local list = chain(n, clip)
    bench.scene = { tops = { list[1] }, chain = list }
  end
end

local function sequence()
  local s = CreateCompositionSequence()
  s:setDuration(1000)
  return s
end

local function element(holder)
  local e = CreateCompositionElement('')
  holder:addElement(e)
  return e
end

-- A top sequence over the whole screen, shown and played; every sequence
-- made goes into made, for clear().
local function show(top, made)
  top:setBoundingBox(Rectanglef(0, 0, 1024, 768))
  top:attachTo(getGameRoot())
  top:play()
  bench.scene = { tops = made }
end

-- The flat scene of the element shapes: every element moves with the
-- sequence.
local function flatElements(n, named)
  local top = sequence()
  for i = 1, n do
    local e = element(top)
    if named then e:setName('e' .. i) end
    e:setXY(place(i))
    e:setParentElement(top)
  end
  show(top, { top })
end

shapes['element-chain'] = function(flat, n)
  if flat then return flatElements(n, false) end
  local top = sequence()
  local prev, px, py = top, 0, 0
  for i = 1, n do
    local e = element(top)
    local x, y = place(i)
    e:setXY(x - px, y - py)
    e:setParentElement(prev)
    prev, px, py = e, x, y
  end
  show(top, { top })
end

shapes['element-names'] = function(flat, n)
  if flat then return flatElements(n, true) end
  local top = sequence()
  local px, py = 0, 0
  for i = 1, n do
    local e = element(top)
    e:setName('e' .. i)
    local x, y = place(i)
    e:setXY(x - px, y - py)
    if i == 1 then e:setParentElement(top) else top:registerParentInfo('e' .. i, 'e' .. (i - 1)) end
    px, py = x, y
  end
  show(top, { top })
end

shapes['diamond'] = function(flat, n, levels, run)
  local top = sequence()
  local made = { top }
  local placed = 0
  local levelPairs = {}
  for l = 1, levels do
    local pair = {}
    for j = 1, 2 do
      local s = sequence()
      made[#made + 1] = s
      local holder = flat and top or s
      for r = 1, run do
        placed = placed + 1
        local e = element(holder)
        e:setXY(place(placed))
        e:setParentElement(holder)
      end
      pair[j] = s
    end
    levelPairs[l] = pair
  end
  if flat then
    for l = 1, levels do
      for j = 1, 2 do
        top:addElement(levelPairs[l][j])
        levelPairs[l][j]:setParentElement(top)
      end
    end
  else
    for j = 1, 2 do
      top:addElement(levelPairs[1][j])
      levelPairs[1][j]:setParentElement(top)
    end
    for l = 1, levels - 1 do
      for j = 1, 2 do
        for m = 1, 2 do levelPairs[l][j]:addElement(levelPairs[l + 1][m]) end
        levelPairs[l + 1][j]:setParentElement(levelPairs[l][1])
      end
    end
  end
  show(top, made)
end

-- The reversal's scene before its moves: a chain, or siblings beside an
-- empty group.
local setups = {}
setups['reversal'] = function(flat, n)
  if flat then
    local from, list = row(n)
    bench.scene = { list = list, from = from, to = CreateRenderedObject() }
  else
    bench.scene = { list = chain(n) }
  end
end

shapes['reversal'] = function(flat, n)
  local scene = bench.scene
  local list = scene.list
  -- Asked first from the far end (each new parent already has its move),
  -- then again from the near end, which leaves the queue in the order where
  -- each move waits for the one after it.
  if flat then
    for i = n, 1, -1 do list[i]:attachTo(scene.to) end
    for i = 1, n do list[i]:attachTo(scene.to) end
  else
    list[n]:attachTo(getGameRoot())
    for i = n - 1, 1, -1 do list[i]:attachTo(list[i + 1]) end
    for i = 1, n - 1 do list[i]:attachTo(list[i + 1]) end
    list[n]:attachTo(getGameRoot())
  end
  scene.tops = flat and { scene.from, scene.to } or { list[n] }
  if not flat then scene.reversed = list end
end

function bench.setup(name, flat, n, levels, run) setups[name](flat, n, levels, run) end
function bench.build(name, flat, n, levels, run) shapes[name](flat, n, levels, run) end

-- After the first frame: nil, or what is wrong with the scene.
function bench.check()
  local scene = bench.scene
  if scene.chain then return checkChain(scene.chain) end
  if scene.reversed then
    local list = scene.reversed
    if not list[1]:hasParent(list[#list]) then return 'the chain was not reversed' end
  end
end

function bench.clear()
  for _, top in ipairs(bench.scene.tops) do top:destroy() end
  bench.scene = nil
end
)LUA";

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// ---- the child: one shape at one size --------------------------------------

// Lines to the parent, each written whole.
class Report {
public:
    explicit Report(int fd) : m_fd(fd) {}
    void line(const std::string& text) const {
        const std::string l = text + "\n";
        std::size_t done = 0;
        while (done < l.size()) {
            const ssize_t n = ::write(m_fd, l.data() + done, l.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    void figure(bool flat, const char* what, double ms) const {
        char text[96];
        std::snprintf(text, sizeof(text), "%c %s %.6f", flat ? 'F' : 'S', what, ms);
        line(text);
    }

private:
    int m_fd;
};

struct Child {
    RenderSystemOGL* renderer = nullptr;
    EntityManager* manager = nullptr;
    InputDispatcher* input = nullptr;
    lua_State* L = nullptr;
};

// One frame as the main loop runs it, less its sleep and the buffer swap.
double measuredFrame(Child& c) {
    const double start = nowMs();
    c.input->update(kFrameTime);
    c.renderer->beginFrame();
    c.manager->renderTree();
    c.renderer->endFrame();
    glFinish();
    return nowMs() - start;
}

// Calls bench.<function>(shape, flat, size, levels, run); false with the
// error in *error when the script failed. A string the function answers is
// put in *answer.
bool callBench(Child& c, const char* function, const char* shape, bool flat, int size, const Diamond& d,
               std::string* error, std::string* answer = nullptr) {
    lua_State* L = c.L;
    const int top = lua_gettop(L);
    lua_getglobal(L, "bench");
    lua_getfield(L, -1, function);
    lua_pushstring(L, shape);
    lua_pushboolean(L, flat);
    lua_pushinteger(L, size);
    lua_pushinteger(L, d.levels);
    lua_pushinteger(L, d.run);
    const bool ok = lua_pcall(L, 5, 1, 0) == LUA_OK;
    if (!ok) *error = std::string("bench.") + function + ": " + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    else if (answer && lua_isstring(L, -1)) *answer = lua_tostring(L, -1);
    lua_settop(L, top);
    return ok;
}

int runChild(const Shape& shape, int size, const Options& options, int reportFd) {
    const Report report(reportFd);
    std::string error;
    if (!QeltTest::openHiddenGLWindow("scene shapes", kWidth, kHeight, &error).engineWindow) {
        report.line("error no GL window: " + error);
        return 1;
    }
    // Kept to the end: the child leaves with _exit, the renderer installed.
    static RenderSystemOGL renderer;
    renderer.init();
    setRenderSystem(&renderer);
    Child c;
    c.renderer = &renderer;
    InputDispatcher::setStandaloneLogLevel(0);
    c.manager = EntityManager::getInstance();
    c.input = InputDispatcher::getInstance();
    ControlsInputScene::install();
    ResourceManager* resources = ResourceManager::getInstance();
    if (!resources->getSystemFont()) resources->createBuiltinResources();
    ScriptManager* scripts = ScriptManager::getInstance();
    if (!scripts->doString(kScript, "scene shapes")) {
        report.line("error the bench's script does not load (see the log)");
        return 1;
    }
    c.L = scripts->getLuaState();
    // The mouse, given its focus by the activation, rests over the scene's
    // first object: every frame hit-tests there.
    c.input->activationSignal.notify(true);
    c.input->onMouseMove(Vector2f(19, 25));
    measuredFrame(c);

    // What the engine logs from here on is the runs'.
    std::fflush(stdout);
    report.line("logstart " + std::to_string(static_cast<long long>(::lseek(1, 0, SEEK_CUR))));

    const Diamond d = diamondFor(size);
    // Round -1 is the unprinted warm-up, of the flat scene alone.
    for (int round = -1; round < options.rounds; ++round) {
        for (const bool flat : {true, false}) {
            const bool printed = round >= 0;
            if (!printed && !flat) continue;
            if (shape.hasSetup) {
                if (!callBench(c, "setup", shape.name, flat, size, d, &error)) {
                    report.line("error " + error);
                    return 1;
                }
                measuredFrame(c);
                measuredFrame(c);
            }
            const double start = nowMs();
            if (!callBench(c, "build", shape.name, flat, size, d, &error)) {
                report.line("error " + error);
                return 1;
            }
            // Each figure goes out as soon as it is taken: the budget may
            // end the run in the next step.
            if (printed) report.figure(flat, "build", nowMs() - start);
            const double first = measuredFrame(c);
            if (printed) report.figure(flat, "first", first);
            std::string wrong;
            if (!callBench(c, "check", shape.name, flat, size, d, &error, &wrong) || !wrong.empty()) {
                report.line("error " + (wrong.empty() ? error : wrong));
                return 1;
            }
            measuredFrame(c);
            for (int f = 0; f < options.frames; ++f) {
                const double ms = measuredFrame(c);
                if (printed) report.figure(flat, "frame", ms);
            }
            if (!callBench(c, "clear", shape.name, flat, size, d, &error)) {
                report.line("error " + error);
                return 1;
            }
            // The destructions, then the elements their sequences let go.
            for (int f = 0; f < 3; ++f) measuredFrame(c);
            lua_gc(c.L, LUA_GCCOLLECT, 0);
        }
    }
    std::fflush(stdout);
    report.line("done");
    return 0;
}

// ---- the parent: a child per shape and size, each within its budget --------

struct Side {
    std::vector<double> build, first, frames;
};

struct Run {
    Side shape, flat;
    bool overBudget = false;
    std::string failure;
    long long logStart = -1;
    std::vector<std::string> logRows;
    std::size_t logCount = 0;
};

void parseLine(const std::string& line, Run& run, bool& done) {
    if (line == "done") {
        done = true;
        return;
    }
    if (line.compare(0, 6, "error ") == 0) {
        run.failure = line.substr(6);
        return;
    }
    if (line.compare(0, 9, "logstart ") == 0) {
        run.logStart = std::atoll(line.c_str() + 9);
        return;
    }
    char side = 0;
    char what[16] = {0};
    double ms = 0;
    if (std::sscanf(line.c_str(), "%c %15s %lf", &side, what, &ms) != 3) return;
    Side& s = side == 'F' ? run.flat : run.shape;
    if (std::strcmp(what, "build") == 0) s.build.push_back(ms);
    else if (std::strcmp(what, "first") == 0) s.first.push_back(ms);
    else if (std::strcmp(what, "frame") == 0) s.frames.push_back(ms);
}

// The rows the engine logged during the run: how many, and the first few
// different ones.
void readLog(int fd, Run& run) {
    if (run.logStart < 0 || ::lseek(fd, run.logStart, SEEK_SET) < 0) return;
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof(buffer))) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > (64u << 20)) break; // enough to count from
    }
    std::set<std::string> seen;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) {
        std::string row = text.substr(from, at - from);
        if (row.empty()) continue;
        ++run.logCount;
        if (row.size() > 150) row = row.substr(0, 147) + "...";
        if (run.logRows.size() < 3 && seen.insert(row).second) run.logRows.push_back(row);
    }
}

Run runShape(const Shape& shape, int size, const Options& options) {
    Run run;
    int pipeFds[2];
    char logPath[] = "/tmp/scene_shapes_log_XXXXXX";
    const int logFd = ::mkstemp(logPath);
    if (logFd < 0 || ::pipe(pipeFds) != 0) {
        run.failure = "no temporary file or pipe";
        if (logFd >= 0) ::close(logFd);
        return run;
    }
    ::unlink(logPath);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::dup2(logFd, 1);
        const int code = runChild(shape, size, options, pipeFds[1]);
        std::fflush(stdout);
        // No teardown: the scene went with the rounds, and an exit that
        // walked what is left would be timed by nobody.
        ::_exit(code);
    }
    ::close(pipeFds[1]);
    if (pid < 0) {
        run.failure = "fork failed";
        ::close(pipeFds[0]);
        ::close(logFd);
        return run;
    }
    const double deadline = nowMs() + options.budgetSeconds * 1000;
    std::string pending;
    bool done = false;
    for (;;) {
        const double left = deadline - nowMs();
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            run.overBudget = true;
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min(left, 1000.0)) + 1);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof(buffer));
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t at; (at = pending.find('\n')) != std::string::npos;) {
            parseLine(pending.substr(0, at), run, done);
            pending.erase(0, at + 1);
        }
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!run.overBudget && run.failure.empty() && !done) {
        if (WIFSIGNALED(status)) run.failure = std::string("crashed: ") + strsignal(WTERMSIG(status));
        else run.failure = "ended early, status " + std::to_string(WEXITSTATUS(status));
    }
    readLog(logFd, run);
    ::close(logFd);
    return run;
}

std::string cell(const std::vector<double>& v, bool overBudget, double budget) {
    char text[32];
    if (v.empty()) {
        if (overBudget) std::snprintf(text, sizeof(text), "> %g s", budget);
        else std::snprintf(text, sizeof(text), "-");
    } else {
        const double m = median(v);
        std::snprintf(text, sizeof(text), m < 100000 ? "%.2f" : "%.0f", m);
    }
    return text;
}

std::string ratio(const std::vector<double>& shape, const std::vector<double>& flat) {
    if (shape.empty() || flat.empty()) return "-";
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", median(shape) / median(flat));
    return text;
}

void printRow(const Shape& shape, int size, const Run& run, double budget) {
    const bool over = run.overBudget;
    std::printf("%-14s %6d  %10s %10s %7s  %10s %10s %7s  %10s %10s %7s\n", shape.name, size,
                cell(run.shape.build, over, budget).c_str(), cell(run.flat.build, over, budget).c_str(),
                ratio(run.shape.build, run.flat.build).c_str(), cell(run.shape.first, over, budget).c_str(),
                cell(run.flat.first, over, budget).c_str(), ratio(run.shape.first, run.flat.first).c_str(),
                cell(run.shape.frames, over, budget).c_str(), cell(run.flat.frames, over, budget).c_str(),
                ratio(run.shape.frames, run.flat.frames).c_str());
    if (over)
        std::printf("    stopped at its budget of %g s, after %zu builds and %zu frames of the shape\n", budget,
                    run.shape.build.size(), run.shape.frames.size());
    if (!run.failure.empty()) std::printf("    failed: %s\n", run.failure.c_str());
    if (run.logCount > 0) {
        std::printf("    %zu log row%s, such as:\n", run.logCount, run.logCount == 1 ? "" : "s");
        for (const std::string& row : run.logRows) std::printf("      %s\n", row.c_str());
    }
    std::fflush(stdout);
}

int usage() {
    std::fprintf(stderr, "usage: scene_shapes [--budget seconds] [--rounds n] [--frames n] [shape...] [size...]\n"
                         "shapes:");
    for (const Shape& s : kShapes) std::fprintf(stderr, " %s", s.name);
    std::fprintf(stderr, "\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    std::vector<const Shape*> shapes;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--budget" || a == "--rounds" || a == "--frames") && i + 1 < argc) {
            const double v = std::atof(argv[++i]);
            if (!(v > 0)) return usage();
            if (a == "--budget") options.budgetSeconds = v;
            else if (a == "--rounds") options.rounds = static_cast<int>(v);
            else options.frames = static_cast<int>(v);
        } else if (!a.empty() && a.find_first_not_of("0123456789") == std::string::npos) {
            sizes.push_back(std::max(2, std::atoi(a.c_str())));
        } else {
            const Shape* found = nullptr;
            for (const Shape& s : kShapes)
                if (a == s.name) found = &s;
            if (!found) return usage();
            shapes.push_back(found);
        }
    }
    if (shapes.empty())
        for (const Shape& s : kShapes) shapes.push_back(&s);
    if (sizes.empty()) sizes = {10000, 20000, 40000};
    std::sort(sizes.begin(), sizes.end());

    std::printf("ms, medians of %d rounds (frames: %d a round), shape beside a flat scene of the same size;\n"
                "budget %g s a shape and size\n\n",
                options.rounds, options.frames, options.budgetSeconds);
    std::printf("%-14s %6s  %-28s  %-28s  %-28s\n", "", "", "build", "first frame", "frame");
    std::printf("%-14s %6s  %10s %10s %7s  %10s %10s %7s  %10s %10s %7s\n", "shape", "size", "shape", "flat", "ratio",
                "shape", "flat", "ratio", "shape", "flat", "ratio");
    for (const Shape* shape : shapes) {
        int overAt = 0;
        for (int size : sizes) {
            if (std::strcmp(shape->name, "diamond") == 0) {
                const Diamond d = diamondFor(size);
                std::printf("  (diamond %d: %d levels, %d sequences of %d elements, %d elements)\n", size, d.levels,
                            2 * d.levels, d.run, 2 * d.levels * d.run);
            }
            if (overAt) {
                std::printf("%-14s %6d  not run: over its budget at %d\n", shape->name, size, overAt);
                continue;
            }
            const Run run = runShape(*shape, size, options);
            printRow(*shape, size, run, options.budgetSeconds);
            if (run.overBudget) overAt = size;
        }
    }
    return 0;
}
