#include "app/MainLoopTiming.h"
#include "app/sdl/PlatformPC.h"
#include "app/QeltApplication.h"
#include "render/RenderSystem.h"
#include "input/InputDispatcher.h"

#include <chrono>
#include <exception>
#include <thread>
#include <time.h>

namespace QeltEngine::MainLoopTiming {

uint64_t systemTimeTicks() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 10000000u + static_cast<uint64_t>(ts.tv_nsec) / 100u;
}

float frameTime(uint64_t now, uint64_t previous) {
    float seconds = static_cast<float>(static_cast<double>(now - previous) / 10000000.0);
    if (seconds < kMinFrameTime) return kMinFrameTime;
    if (seconds > kMaxFrameTime) return kMaxFrameTime;
    return seconds;
}

unsigned frameRateCapDelayMs(unsigned maxFrameRate, float lastWorkTime) {
    if (maxFrameRate == 0) return 0;
    float remaining = 1.0f / static_cast<float>(maxFrameRate) - lastWorkTime;
    if (remaining <= 0.0f) return 0;
    return static_cast<unsigned>(remaining * 1000.0f);
}

} // namespace QeltEngine::MainLoopTiming

namespace QeltEngine::sdl {

namespace {
// The clock of the previous pass and the previous pass's work time, for the
// whole process (0 at start, so the first frame time is the maximum).
uint64_t g_previousFrameTicks = 0;
float g_lastWorkTime = 0.0f;

void sleepMs(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
} // namespace

int PlatformPC::run() {
    using namespace MainLoopTiming;
    QeltApplication* app = getApplication();
    const unsigned maxFrameRate = app ? app->getApplicationDescriptor().maxFrameRate : 0;

    // The quit flag is tested after the message pump: a pass always completes,
    // even when a script asked to exit before the loop started.
    do {
        sleepMs(1);

        uint64_t now = systemTimeTicks();
        float dt = frameTime(now, g_previousFrameTicks);
        g_previousFrameTicks = now;

        if (unsigned delay = frameRateCapDelayMs(maxFrameRate, g_lastWorkTime)) sleepMs(delay);

        uint64_t workStart = systemTimeTicks();
        // A script error that escapes a handler (an update, a click, a focus
        // hook) has been logged with its traceback by the script manager; it
        // ends the run through the ordinary shutdown instead of tearing the
        // process down.
        try {
            InputDispatcher* input = InputDispatcher::getInstance();
            if (input->update(dt)) {
                input->renderSignal.notify();
            } else {
                // Idle after a focus loss: keep the window painted and
                // responsive at a low rate.
                sleepMs(100);
                if (RenderSystem* renderSystem = getRenderSystem()) {
                    input->renderSignal.notify();
                    renderSystem->present();
                }
            }
            pumpMessages();
        } catch (const std::exception& e) {
            if (app) app->endAfterError("The main loop stopped", e);
            exit();
        }

        g_lastWorkTime =
            static_cast<float>(static_cast<double>(systemTimeTicks() - workStart) / 10000000.0);
    } while (!m_quit);
    return 0;
}

} // namespace QeltEngine::sdl
