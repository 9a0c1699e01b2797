-- Strict globals from the first line the game runs, as many games turn them
-- on: a global is declared before it is used, and reading or writing any
-- other fails. The engine's own names (its hooks, the window's sizes, the
-- console, the edition flag, initGame) reach it whatever the game declared.
local declared = {}
function declare(name, value)
    declared[name] = true
    rawset(_G, name, value)
end
declare("TEST_CASE", "strict_globals")
setmetatable(_G, {
    __index = function(_, name)
        if declared[name] then return nil end
        error("undeclared global " .. tostring(name), 2)
    end,
    __newindex = function(globals, name, value)
        if not declared[name] then error("undeclared global " .. tostring(name), 2) end
        rawset(globals, name, value)
    end,
})
