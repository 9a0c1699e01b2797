StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- Errors whose value is no string each name themselves in their row, by the
-- value's __tostring (else its type), with the traceback of where they were
-- raised; a __tostring that fails, gives no string, runs without end,
-- yields, raises its own value or ends the game reports the type.
-- QELT_E2E_WHERE picks the run:
--   calls        every value from a handler a script's notify runs, from a
--                finalizer the collector runs and from an onDestroy handler
--                at exit; the game goes on and ends by itself;
--   frame        a frame handler raises a GameError: the game stops;
--   initgame     initGame raises a GameError: the game stops;
--   text_exits   a frame handler's error value's __tostring calls os.exit(3);
--   init_fails   Init.lua raises before defining initGame: its row alone;
--   no_initgame  Init.lua defines initgame (misspelt);
--   not_function Init.lua sets initGame to a number.
local WHERE = os.getenv("QELT_E2E_WHERE") or "calls"

local GameError = {}
GameError.__index = GameError
GameError.__tostring = function(e) return "GameError: " .. e.msg end
local function gameError(msg) return setmetatable({msg = msg}, GameError) end

local function withText(f) return setmetatable({}, {__tostring = f}) end

-- Each value a handler raises, named for the rows the test looks for.
local function errorValues()
    local values = {
        {"class", gameError("level 3 has no start point")},
        {"nil", nil},
        {"handle", CreateEntity()},
        {"thread", coroutine.create(function() end)},
        {"failing", withText(function() error("no text today") end)},
        {"number", withText(function() return 42 end)},
        {"endless", withText(function() while true do end end)},
        {"yielding", withText(function() coroutine.yield("half") return "never" end)},
    }
    local raisesItself
    raisesItself = withText(function() error(raisesItself) end)
    values[#values + 1] = {"itself", raisesItself}
    return values
end

if WHERE == "init_fails" then error(gameError("Init.lua stops early")) end
if WHERE == "no_initgame" then
    function initgame() WriteInfo("never called") end
    return
end
if WHERE == "not_function" then
    initGame = 5
    return
end

local function startGame()
    local profile = ProfilesManager:addProfile("Keeper")
    ProfilesManager:setCurrentProfile(profile)
    profile:getGameState():setState("mark", "kept past a script error")
end

local function raiseFromFrame(value)
    local ticker = CreateEntity()
    ticker:attachTo(getGameRoot())
    ticker.onUpdate:add(function()
        WriteInfo("the frame handler raises")
        error(value)
    end)
end

function initGame()
    WriteInfo("error values: " .. WHERE)
    startGame()
    if WHERE == "initgame" then error(gameError("no level file")) end
    if WHERE == "frame" then return raiseFromFrame(gameError("the frame went wrong")) end
    if WHERE == "text_exits" then
        return raiseFromFrame(withText(function() os.exit(3) end))
    end

    local values = errorValues()
    for _, case in ipairs(values) do
        local entity = CreateEntity()
        entity.onDestroy:add(function() error(case[2]) end)
        WriteInfo("handler raises " .. case[1])
        WriteInfo("caught: " .. tostring(not pcall(function() entity.onDestroy:notify(entity) end)))
    end
    for _, case in ipairs(values) do
        WriteInfo("finalizer raises " .. case[1])
        setmetatable({}, {__gc = function() error(case[2]) end})
        collectgarbage()
    end
    WriteInfo("the game goes on")
    for _, case in ipairs(values) do
        local entity = CreateEntity()
        entity:attachTo(getGameRoot())
        entity.onDestroy:add(function() error(case[2]) end)
    end
    local frames = 0
    local ticker = CreateEntity()
    ticker:attachTo(getGameRoot())
    ticker.onUpdate:add(function()
        frames = frames + 1
        if frames == 2 then
            WriteInfo("the player quits")
            Application:getPlatform():exit()
        end
    end)
end
