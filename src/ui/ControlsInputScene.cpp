#include "ui/ControlsInputScene.h"

#include "scene/EntityManager.h"
#include "ui/CursorEntity.h"
#include "input/InputDispatcher.h"
#include "ui/WindowManager.h"
#include "ui/MouseCursorEntity.h"
#include "ui/TouchCursorEntity.h"

namespace QeltEngine {

ControlsInputScene* ControlsInputScene::get() {
    // Never destroyed: the dispatcher may hold it until the process ends.
    static ControlsInputScene* scene = new ControlsInputScene();
    return scene;
}

void ControlsInputScene::install() {
    InputDispatcher::setScene(get());
}

// While the manager is being destroyed it still answers (its destructor
// releases the focuses through the dispatcher); afterwards there is none.
InputScene* ControlsInputScene::tree() const { return EntityManager::peekInstance(); }

InputResponder* ControlsInputScene::getRootResponder() {
    InputScene* t = tree();
    return t ? t->getRootResponder() : nullptr;
}

InputResponder* ControlsInputScene::getGameResponder() {
    InputScene* t = tree();
    return t ? t->getGameResponder() : nullptr;
}

InputResponder* ControlsInputScene::findResponderAt(const Vector2f& screenPoint, InputResponder* skip) {
    InputScene* t = tree();
    return t ? t->findResponderAt(screenPoint, skip) : nullptr;
}

void ControlsInputScene::update(float dt) {
    if (InputScene* t = tree()) t->update(dt);
}

void ControlsInputScene::processPending() {
    if (InputScene* t = tree()) t->processPending();
}

void ControlsInputScene::draw() {
    if (InputScene* t = tree()) t->draw();
}

CursorEntity* ControlsInputScene::getMouseCursor() { return tree() ? getCursorEntity() : nullptr; }

CursorEntity* ControlsInputScene::createTouchCursor(const Vector2f& worldPosition) {
    if (!tree()) return nullptr;
    TouchCursorEntity* cursor = new TouchCursorEntity();
    cursor->setScrPosition(worldPosition);
    return cursor;
}

void ControlsInputScene::destroyCursor(CursorEntity* cursor) {
    if (cursor && !cursor->isDestroyRequested()) cursor->destroy();
}

bool ControlsInputScene::isCursorHeld(CursorEntity* cursor) { return cursor && cursor->isHold(); }

bool ControlsInputScene::setCursorState(CursorEntity* cursor, const std::string& name) {
    return cursor && cursor->set(name);
}

void ControlsInputScene::setCursorDefaultState(CursorEntity* cursor) {
    if (cursor) cursor->setDefaultState();
}

void ControlsInputScene::placeCursor(CursorEntity* cursor, const Vector2f& worldPosition) {
    if (cursor) cursor->setScrPosition(worldPosition);
}

Vector2f ControlsInputScene::getCursorScrPosition(CursorEntity* cursor) {
    return cursor ? cursor->getScrPosition() : Vector2f();
}

void ControlsInputScene::setVisibleSystemCursor(CursorEntity* cursor, bool visible) {
    if (cursor) cursor->setVisibleSystemCursor(visible);
}

// Wheel scrolls follow the keyboard-focus chain, as keys do.
void ControlsInputScene::scrollKeyboardFocus(float notches) {
    if (WindowManager* windows = WindowManager::peekInstance()) windows->onScrollEvent(notches);
}

} // namespace QeltEngine
