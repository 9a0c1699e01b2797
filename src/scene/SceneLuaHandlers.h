#pragma once
// What the scene's Lua registration files share: checked handles of engine
// objects and calls into Lua. The notification classes (and their script
// handlers) are registered with the other notification classes, by the
// script manager's registration.

#include "foundation/LuaCheckedPtrBinding.h"
#include "script/ScriptCall.h"
#include "script/ScriptManager.h"

#include <luabind/luabind.hpp>
