/*
 * Keeps the first error of a pass and pops the Lua stack value each later luabind error leaves.
 */
#include "foundation/PassErrors.h"

#include <lua.hpp>
#include <luabind/error.hpp>

namespace QeltEngine {

void keepFirstError(std::exception_ptr& first, std::exception_ptr error) {
    // The error already kept is not dropped, so its value stays on the stack.
    if (!error || error == first) return;
    if (!first) {
        first = std::move(error);
        return;
    }
    try {
        // The error is rethrown only to learn its type and decide whether to pop.
        std::rethrow_exception(error);
    } catch (const luabind::cast_failed&) {
        // Leaves no value on the stack.
    } catch (const luabind::error& e) {
        if (lua_State* L = e.state()) lua_pop(L, 1);
    } catch (...) {
    }
}

} // namespace QeltEngine
