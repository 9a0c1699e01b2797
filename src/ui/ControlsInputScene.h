#pragma once
#include "input/InputScene.h"

namespace QeltEngine {

// The scene the input dispatcher drives once controls and cursors exist: the
// entity manager's tree, plus the cursor entities (the mouse cursor, one
// cursor per touch) and the window manager's keyboard-focus chain that takes
// wheel scrolls. install() puts it in place of the bare scene tree; call it
// after the entity manager and the dispatcher exist.
class ControlsInputScene : public InputScene {
public:
    static void install();
    static ControlsInputScene* get();

    InputResponder* getRootResponder() override;
    InputResponder* getGameResponder() override;
    InputResponder* findResponderAt(const Vector2f& screenPoint, InputResponder* skip) override;
    void update(float dt) override;
    void processPending() override;
    void draw() override;

    InputCursor* getMouseCursor() override;
    InputCursor* createTouchCursor(const Vector2f& worldPosition) override;
    void destroyCursor(InputCursor* cursor) override;
    bool isCursorHeld(InputCursor* cursor) override;
    bool setCursorState(InputCursor* cursor, const std::string& name) override;
    void setCursorDefaultState(InputCursor* cursor) override;
    void placeCursor(InputCursor* cursor, const Vector2f& worldPosition) override;
    Vector2f getCursorScrPosition(InputCursor* cursor) override;
    void setVisibleSystemCursor(InputCursor* cursor, bool visible) override;

    void scrollKeyboardFocus(float notches) override;

private:
    // The tree, while the entity manager lives.
    InputScene* tree() const;
};

} // namespace QeltEngine
