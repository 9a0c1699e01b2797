#pragma once
#include "foundation/Vector2.h"
#include <string>

namespace QeltEngine {

class InputCursor;
class InputResponder;

// What the input layer needs of the scene tree, of the cursor entities and of
// the keyboard-focus chain. The owner of the scene installs one with
// InputDispatcher::setScene; without one, pointers hit nothing and frames
// only run the input steps.
class InputScene {
public:
    virtual ~InputScene() = default;

    // The tree's root (answers when nothing else does) and its "game" entity
    // (where a released focus is parked).
    virtual InputResponder* getRootResponder() = 0;
    virtual InputResponder* getGameResponder() = 0;

    // The topmost respondable responder at a world point, skipping `skip` and
    // its subtree; the root when nothing responds.
    virtual InputResponder* findResponderAt(const Vector2f& screenPoint, InputResponder* skip);

    // The frame's scene steps: the tree update (pending pass, update,
    // pending pass), the pending pass alone, and drawing the tree.
    virtual void update(float dt) { (void)dt; }
    virtual void processPending() {}
    virtual void draw() {}

    // Cursors: the mouse cursor entity, touch cursors, their states.
    virtual InputCursor* getMouseCursor() { return nullptr; }
    virtual InputCursor* createTouchCursor(const Vector2f& worldPosition) {
        (void)worldPosition;
        return nullptr;
    }
    // A deferred destroy request (refused for a locked cursor).
    virtual void destroyCursor(InputCursor* cursor) { (void)cursor; }
    virtual bool isCursorHeld(InputCursor* cursor) { (void)cursor; return false; }
    virtual bool setCursorState(InputCursor* cursor, const std::string& name) {
        (void)cursor; (void)name;
        return false;
    }
    virtual void setCursorDefaultState(InputCursor* cursor) { (void)cursor; }
    virtual void placeCursor(InputCursor* cursor, const Vector2f& worldPosition) {
        (void)cursor; (void)worldPosition;
    }
    virtual Vector2f getCursorScrPosition(InputCursor* cursor) { (void)cursor; return Vector2f(); }
    virtual void setVisibleSystemCursor(InputCursor* cursor, bool visible) {
        (void)cursor; (void)visible;
    }

    // The wheel: hands the notches to the keyboard-focus holder's onScroll.
    virtual void scrollKeyboardFocus(float notches) { (void)notches; }
};

} // namespace QeltEngine
