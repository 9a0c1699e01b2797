-- Strict globals, as many games turn them on once they have declared their
-- globals: from then on, reading or writing any other global is a Lua
-- error, to the end of the run (through the exit). The engine reads and
-- writes its own globals (its hooks, SCR_W, the console's and the
-- keyboard's, the composition builders, the edition flag) past the
-- metatable, so they are not disturbed.
--
-- Seeds whose number is 1 modulo 3 turn it on: those 1 modulo 6 at start,
-- from Constants.lua (before Init.lua, and before the engine reads the
-- edition flag, which these seeds take away, as a game without one would),
-- the others at a frame early in the run, which also takes SCR_W and SCR_H
-- away now and then (the engine writes them again at the next change of
-- screen mode). `--skip "strict globals"` leaves it out.
local settings = dofile("Data/Scripts/DriverSettings.lua")

local S = {}

S.NAME = "strict globals"

-- The globals the driver's scripts and its compositions write once strict
-- mode may be on (each may be nil); everything else they use exists by then.
-- The classes DriverLate.lua defines with `class` are globals too.
S.DECLARED = {"initGame", "walk", "show", "driverConsoleCommand", "DriverClassA", "DriverClassB",
              "DriverClassC", "DriverClassD", "DriverClassE", "DriverClassF"}

function S.plan(seed)
    if seed % 3 ~= 1 or settings.isSkipped(S.NAME) then return nil end
    return seed % 6 == 1 and "start" or "frame"
end

function S.isOn()
    local mt = getmetatable(_G)
    return mt ~= nil and mt.driverStrict ~= nil
end

function S.describe()
    local mt = getmetatable(_G)
    local state = mt and mt.driverStrict
    if not state then return "off" end
    local away = #state.takenAway > 0 and (", taken away: " .. table.concat(state.takenAway, " ")) or ""
    return "on at " .. state.at .. away
end

local function say(text)
    print("DRIVER: " .. text)
    io.stdout:flush()
end

-- Who touched the global: a script's own code, or the engine from C++
-- (which must not come through here at all). Levels: this function,
-- refuse, the metamethod, then whoever read or wrote.
local function byScript()
    local info = debug.getinfo(4, "S")
    return info ~= nil and info.what ~= "C"
end

function S.turnOn(at, takenAway)
    local declared = {}
    for name in pairs(_G) do declared[name] = true end
    for _, name in ipairs(S.DECLARED) do declared[name] = true end
    for _, name in ipairs(takenAway) do
        rawset(_G, name, nil)
        declared[name] = nil
    end
    local told = {}
    local function refuse(what, name)
        local key = what .. " " .. tostring(name)
        if not told[key] then
            told[key] = true
            if byScript() then
                say("driver fault: the driver " .. what .. " the undeclared global '" .. tostring(name) .. "'")
            else
                say("strict globals: the engine " .. what .. " '" .. tostring(name) .. "' through the metatable of _G")
            end
        end
        error("undeclared global '" .. tostring(name) .. "'", 3)
    end
    setmetatable(_G, {
        driverStrict = {at = at, takenAway = takenAway},
        __index = function(_, name)
            if declared[name] then return nil end
            refuse("read", name)
        end,
        __newindex = function(t, name, value)
            if declared[name] then
                rawset(t, name, value)
                return
            end
            refuse("wrote", name)
        end,
    })
end

-- Run by Constants.lua.
function S.atStart()
    if S.plan(settings.seed) == "start" then S.turnOn("start", {"IS_COLLECTORS_EDITION"}) end
end

return S
