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

InputCursor* ControlsInputScene::getMouseCursor() { return tree() ? getCursorEntity() : nullptr; }

InputCursor* ControlsInputScene::createTouchCursor(const Vector2f& worldPosition) {
    if (!tree()) return nullptr;
    TouchCursorEntity* cursor = new TouchCursorEntity();
    cursor->setScrPosition(worldPosition);
    return cursor;
}

// The cursors the dispatcher hands back are the ones made above.
void ControlsInputScene::destroyCursor(InputCursor* input) {
    CursorEntity* cursor = CursorEntity::fromInput(input);
    // The mouse cursor outlives every focus that shows it.
    if (cursor && !cursor->isEnginePart() && !cursor->isDestroyRequested()) cursor->destroy();
}

bool ControlsInputScene::isCursorHeld(InputCursor* input) {
    CursorEntity* cursor = CursorEntity::fromInput(input);
    return cursor && cursor->isHold();
}

bool ControlsInputScene::setCursorState(InputCursor* input, const std::string& name) {
    CursorEntity* cursor = CursorEntity::fromInput(input);
    return cursor && cursor->set(name);
}

void ControlsInputScene::setCursorDefaultState(InputCursor* input) {
    if (CursorEntity* cursor = CursorEntity::fromInput(input)) cursor->setDefaultState();
}

void ControlsInputScene::placeCursor(InputCursor* input, const Vector2f& worldPosition) {
    if (CursorEntity* cursor = CursorEntity::fromInput(input)) cursor->setScrPosition(worldPosition);
}

Vector2f ControlsInputScene::getCursorScrPosition(InputCursor* input) {
    CursorEntity* cursor = CursorEntity::fromInput(input);
    return cursor ? cursor->getScrPosition() : Vector2f();
}

void ControlsInputScene::setVisibleSystemCursor(InputCursor* input, bool visible) {
    if (CursorEntity* cursor = CursorEntity::fromInput(input)) cursor->setVisibleSystemCursor(visible);
}

// Wheel scrolls follow the keyboard-focus chain, as keys do.
void ControlsInputScene::scrollKeyboardFocus(float notches) {
    if (WindowManager* windows = WindowManager::peekInstance()) windows->onScrollEvent(notches);
}

} // namespace QeltEngine
