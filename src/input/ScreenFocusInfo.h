#pragma once
#include "foundation/Validated.h"
#include "foundation/Vector2.h"

#include <cstdint>
#include <unordered_set>

struct lua_State;

namespace QeltEngine {

class InputCursor;
class InputResponder;

// The state of one pointer (the mouse, a touch, or the simulated touch): where
// it is, what it points at, what a press began on and what it drags. It turns
// pointer movement into focus events and keeps the responders' focus counts.
class ScreenFocusInfo : public Validated {
    friend class InputDispatcher;

public:
    ScreenFocusInfo() = default;
    ScreenFocusInfo(const ScreenFocusInfo&) = delete;
    ScreenFocusInfo& operator=(const ScreenFocusInfo&) = delete;
    ~ScreenFocusInfo() = default;

    // The per-frame re-hit-test.
    void update();
    // The re-hit-test alone, for a button or touch event that comes before
    // the frame's pass has seen the pointer's last moves: when the pointer
    // moved since the last hit test, what lies under it now is pointed at
    // (its focus-out and focus-in events as the frame's pass would send
    // them; a responder that holds the focus keeps it), also past a
    // focus-out handler that fails. Nothing when the pointer did not move.
    // `pointedElsewhere` (when given) tells whether it pointed the focus
    // elsewhere: set before the focus handlers run, so also when one fails.
    void followPointer(bool* pointedElsewhere = nullptr);
    void setPointedResponder(InputResponder* responder);
    void setDragPointedResponder(InputResponder* responder, bool alsoPointed);
    void startDrag(InputResponder* responder);
    void startStickyDrag(InputResponder* responder);
    void finishDrag();
    void abortDrag();
    // Ends the drag without telling its responder: for one a handler started
    // on a responder that is leaving the scene.
    void dropDrag();
    void releaseFocus();
    void moveTo(const Vector2f& windowPosition);
    void updateCursor();
    void switchAscendantFocus(InputResponder* entity, InputResponder* oldParent,
                              InputResponder* newParent);

    bool isDragging() const { return m_dragResponder != nullptr; }
    // The responder button events go to: the drag-pointed one during a drag.
    InputResponder* getPointedResponder() const {
        return m_dragPointedResponder ? m_dragPointedResponder : m_pointedResponder;
    }
    void setHotSpot(const Vector2f& hotSpot);
    const Vector2f& getHotSpot() const { return hotSpot; }
    const Vector2f& getScrPosition() const { return scrPosition; }
    const Vector2f& getLastMove() const { return lastMove; }
    unsigned int getClicksCount() const { return clicksCount; }
    InputResponder* getDragResponder() const { return m_dragResponder; }
    InputCursor* getCursor() const { return cursor; }
    bool isDragSticky() const { return dragIsSticky; }
    void setDragFocusingPassed(bool passed) { dragFocusingPassed = passed; }
    bool dragFocusingIsPassed() const { return dragFocusingPassed; }
    void setDragClickingPassed(bool passed) { dragClickingPassed = passed; }
    bool dragClickingIsPassed() const { return dragClickingPassed; }

    static InputResponder* nearestCommonAncestor(InputResponder* a, InputResponder* b);

    static void registerLua(lua_State* L);

    InputResponder* m_dragResponder = nullptr;
    InputResponder* clickBeginResponder = nullptr;
    InputResponder* m_pointedResponder = nullptr;
    InputResponder* m_dragPointedResponder = nullptr;
    InputResponder* discardingResponder = nullptr;
    Vector2f lastMove;
    int id = -1;
    Vector2f rawPosition;
    Vector2f scrPosition;
    Vector2f hotSpot;
    unsigned int clicksCount = 0;
    bool dragIsSticky = false;
    bool dragFocusingPassed = false;
    bool dragClickingPassed = false;
    InputCursor* cursor = nullptr;

private:
    // startDrag (`operation` names the call in rows); true when the drag it
    // started is the one in place as it returns (no handler ended it or
    // started another meanwhile).
    bool beginDrag(InputResponder* responder, const char* operation);
    void endDrag();

    // Drags started so far: a handler that started one while another was
    // being ended changes it.
    unsigned int m_dragStarts = 0;
    // endDrag is telling the drag responder it leaves what it pointed at.
    bool m_endingDrag = false;
    // releaseFocus runs: the focus is about to be deleted.
    bool m_releasing = false;
    // moveTo changed the position since the last hit test (the frame's
    // pass, the focus's first one, followPointer).
    bool m_movedSinceHitTest = false;
    // Kept by the dispatcher: the HandledFocusScopes holding this focus, and
    // whether it was deleted while one did (the last one frees it).
    unsigned int m_handledScopes = 0;
    bool m_deleted = false;

    // The chain above a deep pointed responder, remembered while no link on
    // it changes: every move in the scene asks whether it carries what a
    // focus points at, and a tree built or laid out beside a chain of
    // 100,000 levels would otherwise climb it once per move. The pointers
    // are compared, never followed.
    struct ChainMemo {
        const InputResponder* from = nullptr;
        uint64_t stamp = 0;
        std::unordered_set<const InputResponder*> chain;
        // `responder` is `ancestor` or lies below it.
        bool isWithin(const InputResponder* responder, const InputResponder* ancestor);
    };
    ChainMemo m_pointedChain;
    ChainMemo m_dragPointedChain;
};

} // namespace QeltEngine
