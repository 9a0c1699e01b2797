#pragma once
// The checked-handle luabind glue lives in foundation/ so the Lua bindings of
// every layer can use it; this name is kept for code written against it.
#include "foundation/LuaCheckedPtrBinding.h"
