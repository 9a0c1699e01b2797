/*
 * Answers the settings, input and text-input ports for the running application: one file-scope
 * host is installed into all three ports, or removed from all three, together. Each answer looks
 * up the current application, its platform or the window at the moment of the call. When one is
 * missing, it falls back to a neutral value (empty text, false, zero, 1 for the alpha test, the
 * unchanged position), so the ports may be asked before the application exists or after it is
 * gone.
 */
#include "app/ApplicationHost.h"

#include "app/IPlatform.h"
#include "app/IWindow.h"
#include "app/QeltApplication.h"
#include "audio/AudioManager.h"
#include "input/InputDispatcher.h"

namespace QeltEngine {

namespace {

// The single object every port receives; install(true) hands out its address and install(false)
// replaces it with null in the same three places.
ApplicationHost g_host;

void pauseAudio(QeltApplication* app) {
    if (AudioManager* audio = app->getAudioManager()) audio->pause();
}

bool platformQuitRequested(QeltApplication* app) {
    IPlatform* platform = app->getPlatform();
    return platform && platform->isQuitRequested();
}

} // namespace

void ApplicationHost::install(bool on) {
    HostSettings::install(on ? &g_host : nullptr);
    InputDispatcher::setHost(on ? &g_host : nullptr);
    TextInputHost::install(on ? &g_host : nullptr);
}

namespace {
IPlatform* currentPlatform() {
    QeltApplication* app = getApplication();
    return app ? app->getPlatform() : nullptr;
}
} // namespace

std::string ApplicationHost::getClipboardText() {
    IPlatform* platform = currentPlatform();
    return platform ? platform->getClipboardText() : std::string();
}

void ApplicationHost::setClipboardText(const std::string& text) {
    if (IPlatform* platform = currentPlatform()) platform->setClipboardText(text);
}

void ApplicationHost::callVirtualKeyboardWithFrame(const Rectanglef& frame) {
    if (IPlatform* platform = currentPlatform()) platform->callVirtualKeyboardWithFrame(frame);
}

void ApplicationHost::hideVirtualKeyboard() {
    if (IPlatform* platform = currentPlatform()) platform->hideVirtualKeyboard();
}

unsigned char ApplicationHost::getMinAlphaTestedValue() const {
    QeltApplication* app = getApplication();
    // With no application, the alpha test keeps its lowest non-zero threshold.
    return app ? app->getMinAlphaTestedValue() : 1;
}

bool ApplicationHost::useShaders() const {
    QeltApplication* app = getApplication();
    return app && app->getApplicationDescriptor().useShaders;
}

bool ApplicationHost::checkGLErrors() const {
    QeltApplication* app = getApplication();
    return app && app->getApplicationDescriptor().checkGLErrors;
}

bool ApplicationHost::isDebugBorderActive() const {
    QeltApplication* app = getApplication();
    return app && app->isDebugBorderActive();
}

bool ApplicationHost::isWorldOriginAtBaseRect() const {
    QeltApplication* app = getApplication();
    return app && app->getApplicationDescriptor().worldOriginAtBaseRect;
}

Vector2f ApplicationHost::getBaseWorldSize() const {
    QeltApplication* app = getApplication();
    return app ? app->getBaseWorldSize() : Vector2f();
}

void ApplicationHost::displayLocalizedMessage(const std::string& key, const std::string& fallbackText) {
    if (QeltApplication* app = getApplication()) app->displayLocalizedMessage(key, fallbackText);
}

// Counts the pause countdown down by dt and pauses audio only on the pass where it reaches zero.
// For example, 0.5 with dt 0.2 stores 0.3 and is not idle. A later pass with dt 0.4 clamps it to
// 0, pauses audio and becomes idle. After that the inner branch is skipped, so audio is not paused
// again. An unpaused application is never idle.
bool ApplicationHost::pausedPassIsIdle(float dt) {
    QeltApplication* app = getApplication();
    if (!app || !app->isPaused()) return false;
    float countdown = app->getPauseCountdown();
    if (countdown > 0.001f) {
        countdown -= dt;
        if (countdown <= 0.001f) {
            countdown = 0.0f;
            pauseAudio(app);
        }
        app->setPauseCountdown(countdown);
    }
    // Even once the countdown has run out, a pending platform quit keeps the pass busy so the quit
    // can be handled.
    return countdown <= 0.001f && !platformQuitRequested(app);
}

bool ApplicationHost::hasRenderSystem() {
    QeltApplication* app = getApplication();
    IPlatform* platform = app ? app->getPlatform() : nullptr;
    // The platform's getter writes its Info row while no render system exists.
    return platform && platform->getRenderSystem();
}

void ApplicationHost::applyPendingWindowMode() {
    if (IWindow* window = IWindow::getInstance()) window->applyPendingMode();
}

Vector2f ApplicationHost::windowToWorld(const Vector2f& windowPosition) {
    IWindow* window = IWindow::getInstance();
    return window ? window->screenToWorld(windowPosition) : windowPosition;
}

int ApplicationHost::getRespondingChainLogLevel() {
    QeltApplication* app = getApplication();
    return app ? app->getRespondingChainLogLevel() : 0;
}

// A script's exit request wins first; otherwise the platform's own quit flag decides, and with
// neither application nor platform there is no exit.
bool ApplicationHost::isExitRequested() {
    QeltApplication* app = getApplication();
    if (app && app->isExitRequestedByScript()) return true;
    IPlatform* platform = app ? app->getPlatform() : nullptr;
    return platform && platform->isQuitRequested();
}

} // namespace QeltEngine
