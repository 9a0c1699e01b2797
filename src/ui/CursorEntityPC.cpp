#include "ui/CursorEntityPC.h"

#include "platform/window/NativeWindow.h"
#include "scene/EntityManager.h"

namespace QeltEngine {

CursorEntityPC::CursorEntityPC() { sdl::setCursor(arrowCursor()); }

void CursorEntityPC::showSystemPointer() {
    if (sdl::CursorHandle handle = getSystemCursorHandle()) {
        sdl::setCursor(handle);
        sdl::showSystemCursor(true);
    }
    // No sprite shows beside the system pointer.
    setVisible(false);
}

bool CursorEntityPC::set(const std::string& name) {
    bool result = MouseCursorEntity::set(name);
    if (m_systemCursorVisible) showSystemPointer();
    return result;
}

void CursorEntityPC::setVisibleSystemCursor(bool visible) {
    MouseCursorEntity::setVisibleSystemCursor(visible);
    // The window asks for its pointer again, which shows or hides the
    // sprite cursor.
    if (CursorEnvironment* environment = getEnvironment()) environment->requestCursorQuery();
    if (m_systemCursorVisible) showSystemPointer();
}

} // namespace QeltEngine

namespace QeltEngine {

namespace {
// Empty once the cursor died with the scene tree. Never destroyed itself:
// the cursor may be asked for while the process ends.
WatchedPtr<MouseCursorEntity>& mouseCursorSlot() {
    static auto* slot = new WatchedPtr<MouseCursorEntity>();
    return *slot;
}
bool s_mouseCursorMade = false;
} // namespace

MouseCursorEntity* getCursorEntity() {
    if (MouseCursorEntity* cursor = mouseCursorSlot().get()) return cursor;
    // Made once; after the scene tree is gone there is none.
    if (s_mouseCursorMade || Singleton<EntityManager>::isDestroyed()) return nullptr;
    s_mouseCursorMade = true;
    CursorEntityPC* cursor = new CursorEntityPC();
    cursor->setName("CursorEntityPC");
    mouseCursorSlot().reset(cursor);
    return cursor;
}

} // namespace QeltEngine
