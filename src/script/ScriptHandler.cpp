#include "script/ScriptHandler.h"

#include "foundation/Log.h"
#include "foundation/PassErrors.h"

namespace QeltEngine {

namespace {
// Handlers run on the main thread only.
int s_depth = 0;
// Set when a handler was cut; cleared when the outermost handler returns.
bool s_cut = false;
ScriptHandlerErrors* s_errors = nullptr;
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

ScriptHandlerErrors::ScriptHandlerErrors() : m_outer(s_errors), m_depth(s_depth) { s_errors = this; }

ScriptHandlerErrors::~ScriptHandlerErrors() { s_errors = m_outer; }

bool ScriptHandlerErrors::keep(std::exception_ptr error) {
    // The failing handler's own nesting level is still counted.
    if (!s_errors || s_depth != s_errors->m_depth + 1) return false;
    keepFirstError(s_errors->m_first, std::move(error));
    return true;
}

} // namespace QeltEngine
