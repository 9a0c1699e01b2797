#include "script/ScriptHandler.h"

#include "foundation/Log.h"

namespace QeltEngine {

namespace {
// Handlers run on the main thread only.
int s_depth = 0;
// Set when a handler was cut; cleared when the outermost handler returns.
bool s_cut = false;
} // namespace

ScriptHandlerNesting::ScriptHandlerNesting(const char* notificationName) : m_entered(false) {
    if (s_cut) return;
    if (s_depth >= kMaxDepth) {
        s_cut = true;
        Log::writeError("Handlers of '%s' call each other too deeply (%d levels): the nested calls "
                        "are skipped.",
                        notificationName ? notificationName : "(unnamed)", kMaxDepth);
        return;
    }
    ++s_depth;
    m_entered = true;
}

ScriptHandlerNesting::~ScriptHandlerNesting() {
    if (!m_entered) return;
    if (--s_depth == 0) s_cut = false;
}

} // namespace QeltEngine
