StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- Script errors that end the game or reach the log each name themselves,
-- however Lua raised them (QELT_E2E_WHEN):
--   overflow   an onUpdate handler recurses without end: "stack overflow",
--              at once, whatever the depth the recursion reached;
--   cstack     its recursion goes through a C function each level (gsub
--              calling it back): "C stack overflow" at 200 nested C calls;
--   collector  an onUpdate handler's collection runs a __gc written into the
--              metatable after setmetatable, which fails: Lua raises that
--              error from the collector's step, without a message handler;
--   exit       2,000 onDestroy handlers of entities still there at exit fail,
--              every other one by such a finalizer: each leaves its row.
-- In each the player's state was stored before, and is saved.
local WHEN = os.getenv("QELT_E2E_WHEN") or "overflow"

-- A table whose finalizer is written after setmetatable marked it, and fails.
local function dropLateFinalizer(name)
    local mt = {__gc = false}
    setmetatable({}, mt)
    mt.__gc = function() error(name .. " fails") end
end

function initGame()
    WriteInfo("script errors named: " .. WHEN)
    local profile = ProfilesManager:addProfile("Keeper")
    ProfilesManager:setCurrentProfile(profile)
    profile:getGameState():setState("mark", "kept past a script error")

    if WHEN == "exit" then
        for i = 1, 2000 do
            local e = CreateEntity()
            e:attachTo(getGameRoot())
            e.onDestroy:add(function()
                if i % 2 == 0 then
                    dropLateFinalizer("finalizer " .. i)
                    collectgarbage()
                end
                error("handler " .. i .. " fails")
            end)
        end
    end

    local ticker = CreateEntity()
    ticker:attachTo(getGameRoot())
    ticker.onUpdate:add(function()
        WriteInfo("the frame handler runs")
        if WHEN == "overflow" then
            local function endless(n) return endless(n + 1) + 1 end
            endless(0)
        elseif WHEN == "cstack" then
            local function again() return (("x"):gsub("x", again)) end
            again()
        elseif WHEN == "collector" then
            dropLateFinalizer("the late finalizer")
            collectgarbage()
        end
        WriteInfo("the frame handler went on")
        Application:getPlatform():exit()
    end)
end
