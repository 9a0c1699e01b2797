#include "foundation/EngineConstants.h"

namespace QeltEngine {

CursorInitNotification& getOnCursorInit() {
    static CursorInitNotification notification;
    return notification;
}

namespace {
// Made during static initialisation, so it is destroyed after every manager
// singleton (their exit handlers are registered later).
struct CursorInitMaker {
    CursorInitMaker() { getOnCursorInit(); }
} g_cursorInitMaker;
} // namespace

} // namespace QeltEngine
