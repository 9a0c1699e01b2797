#pragma once
// The input dispatcher on the real scene tree (ControlsInputScene), world =
// window coordinates and no window: the base of the control, window, console
// and message window fixtures.
#include "input/InputDispatcher.h"
#include "scene/EntityManager.h"
#include "ui/ControlsInputScene.h"

#include <gtest/gtest.h>

namespace QeltEngine {
namespace test {

class SceneInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        InputDispatcher::setStandaloneLogLevel(0);
        m = EntityManager::getInstance();
        input = InputDispatcher::getInstance();
        ControlsInputScene::install();
    }
    // The dispatcher and the scene are one per program: a test leaves no
    // focus, held key or entity behind (a frame runs the pending removals).
    void TearDown() override {
        input->clearFocuses();
        input->clearKeyStates();
        // Entities made since the last frame become children first.
        m->processPending();
        m->getGame()->destroyChilds();
        frame();
    }

    // The application's activation, which gives the mouse its focus.
    void activate() { input->activationSignal.notify(true); }
    void frame(float dt = 1.0f / 60) { input->update(dt); }
    void moveTo(float x, float y) {
        input->onMouseMove(Vector2f(x, y));
        frame();
    }
    void moveTo(const Vector2f& p) { moveTo(p.x, p.y); }
    void press() {
        input->mouseButtonSignal.notify(QELT_MOUSE_LEFT, true, 1);
        frame();
    }
    void release() {
        input->mouseButtonSignal.notify(QELT_MOUSE_LEFT, false, 1);
        frame();
    }
    void click() {
        press();
        release();
    }

    EntityManager* m = nullptr;
    InputDispatcher* input = nullptr;
};

} // namespace test
} // namespace QeltEngine
