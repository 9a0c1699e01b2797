#pragma once
#include "foundation/NotifiedChange.h"
#include "foundation/Notification.h"
#include "input/InputCursor.h"
#include "platform/window/Cursors.h"
#include "scene/RenderedObject.h"
#include "scene/WatchedPtr.h"
#include "ui/StateSpriteHolder.h"

#include <map>
#include <memory>
#include <string>

struct lua_State;

namespace QeltEngine {

class MouseCursorEntity;
class SpriteEntity;

// One named state of a cursor: a sprite the cursor shows as its child, or
// (without sprite) a system pointer.
struct CursorState {
    WatchedPtr<SpriteEntity> sprite;
    sdl::CursorHandle systemCursor = nullptr;
};

// What cursors need from above: whether the application forces the custom
// (sprite) cursor, and a way to make the window ask for its pointer again.
class CursorEnvironment {
public:
    virtual ~CursorEnvironment() = default;
    virtual bool isCustomCursorForced() const = 0;
    // The window runs its cursor query now, as it does when the pointer moves.
    virtual void requestCursorQuery() = 0;
};

// Shows where a pointer is. It has named states, each a sprite or a system
// pointer; the screen focus of its pointer moves it and picks the state the
// responder under the pointer asks for. Cursors draw above everything (they
// live in the "top" entity) and are never hit. The input layer holds it as
// its InputCursor.
class CursorEntity : public RenderedObject, public StateSpriteHolder, public InputCursor {
public:
    CursorEntity();
    ~CursorEntity() override;

    // The cursor entity an input cursor is (every input cursor is one; null
    // for null).
    static CursorEntity* fromInput(InputCursor* cursor) { return static_cast<CursorEntity*>(cursor); }

    // Switches to the named state; false while locked or for an unknown name.
    virtual bool set(const std::string& name);
    // Shows a state change (either sprite may be null). `superseded` turns
    // true once a handler run meanwhile has set and shown another state:
    // what is left of this change is not shown.
    virtual void switchCursorVisual(SpriteEntity* oldSprite, SpriteEntity* newSprite, const bool& superseded) = 0;
    virtual void setVisibleSystemCursor(bool visible);

    // The record for a system-pointer state, made (with the arrow) when the
    // name has none; the caller may store another pointer in it.
    CursorState* registerSystemCursor(const std::string& name);
    // The sprite becomes the state's look: named after it, attached here,
    // hidden, inactive, locked and playing. False (nothing changes) for a
    // null sprite, the cursor or one of its ancestors, and a sprite being
    // destroyed; a sprite a button or another cursor shows moves over here.
    bool setSpriteCursor(const std::string& name, SpriteEntity* sprite);
    void letGoOfSprite(SpriteEntity* sprite) override;
    bool removeCursor(const std::string& name);

    bool setDefaultState() { return set(m_defaultStateName); }
    void lock() { ++m_lockCount; }
    // An unlock without a lock changes nothing.
    void unlock() {
        if (m_lockCount > 0) --m_lockCount;
    }
    bool isHold() const { return m_lockCount > 0; }
    const std::string& getCurrentStateName() const { return m_currentStateName; }
    bool isVisibleSystemCursor() const { return m_systemCursorVisible; }
    // The current state's system pointer; null without a current state.
    sdl::CursorHandle getSystemCursorHandle() const;
    const CursorState* getState(const std::string& name) const;

    // Fired by every mouse and touch cursor's constructor with the new cursor.
    static Notification<void(CursorEntity*)>& getOnCursorInit();
    // Installed by the application; null: nothing forced, no window.
    static void setEnvironment(CursorEnvironment* environment);
    static CursorEnvironment* getEnvironment();
    // The standard arrow, made once for the process (null without a display).
    static sdl::CursorHandle arrowCursor();

    static void registerLua(lua_State* L);

protected:
    SpriteEntity* spriteOf(const std::string& name) const;
    // Unlocks and destroys a sprite no state uses any more.
    void releaseSprite(SpriteEntity* sprite);

    std::string m_currentStateName;
    std::string m_defaultStateName = "CursorDefault";
    std::map<std::string, std::unique_ptr<CursorState>> m_states;
    bool m_systemCursorVisible = true;
    int m_lockCount = 0;
    // The state changes being shown.
    NotifiedChange<std::string> m_stateChange;
};

// The one mouse cursor of the program, made on the first call (null once the
// scene is gone).
MouseCursorEntity* getCursorEntity();

} // namespace QeltEngine
