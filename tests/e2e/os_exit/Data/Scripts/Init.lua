StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- A game that ends through Lua's os.exit, from wherever a script runs, ends
-- as the orderly exit ends it: the whole shutdown runs with every manager
-- alive, the players are saved, and the process ends with the status that
-- os.exit gave. Each cell of the table (expect.json) is one way of ending
-- (QELT_E2E_ENDING) times one thing that an onDestroy handler, which the
-- shutdown runs, calls (QELT_E2E_CALL); the finalizer endings call it from a
-- finalizer too. The handler stores a mark in the player's game state, which
-- the run's expectations find in the saved file.
local CALL = os.getenv("QELT_E2E_CALL") or "console"
local ENDING = os.getenv("QELT_E2E_ENDING") or "orderly"

local text

local calls = {
    console = function()
        Console:pushText("a line at exit")
        Console:runCommand("log_content_entity")
    end,
    fontstyle = function()
        text:setFontStyle("caption")
        text:setText("at exit")
    end,
    keyboard = function()
        local keyboard = getBuiltInKeyboard()
        if keyboard then keyboard:toggle() end
    end,
    modal = function()
        local window = CreateModalWindow()
        if window then window:destroy() end
    end,
}

local function callAtExit(who)
    WriteInfo(who .. " calls " .. CALL)
    local ok, err = pcall(calls[CALL])
    WriteInfo(who .. ": the call " .. (ok and "returned" or ("failed: " .. tostring(err))))
end

-- Kept in a global: finalized when the state closes at exit.
local function finalizerThatExits(status)
    return setmetatable({}, {__gc = function()
        callAtExit("the finalizer")
        WriteInfo("the finalizer exits with " .. status)
        os.exit(status)
        WriteInfo("the finalizer goes on to its end")
    end})
end

local endings = {
    orderly = function() Application:getPlatform():exit() end,
    exit0 = function() os.exit(0) end,
    exit3 = function() os.exit(3) end,
    exitfalse = function() os.exit(false) end,
    exitclose = function() os.exit(true, true) end,
    -- Caught by the script's own pcall: the game still ends after the frame.
    caught = function()
        local ok = pcall(os.exit, 4)
        WriteInfo("the script went on after a caught os.exit: " .. tostring(ok))
    end,
    -- From a handler fired inside another script's call.
    nested = function()
        local slider = createSliderEntity(nil, CreateSpriteEntity(""))
        slider.onValueChange:add(function() os.exit(5) end)
        slider:setValue(0.5)
        WriteError("check FAILED: the frame went on after os.exit")
    end,
    handler = function() Application:getPlatform():exit() end,
    finalizer = function()
        atExit = finalizerThatExits(6)
        Application:getPlatform():exit()
    end,
    -- A finalizer that runs in the middle of a frame.
    framefinalizer = function()
        local function makeAndDrop() finalizerThatExits(7) end
        makeAndDrop()
        collectgarbage()
        collectgarbage()
        WriteInfo("the frame goes on after the finalizer")
    end,
}

function initGame()
    WriteInfo("os.exit case: " .. ENDING .. " with " .. CALL)
    local profile = ProfilesManager:addProfile("Keeper")
    ProfilesManager:setCurrentProfile(profile)
    local state = profile:getGameState()

    text = CreateTextEntity()
    text:attachTo(getGameRoot())
    local level = CreateEntity()
    level:setName("level")
    level.onDestroy:add(function()
        callAtExit("the handler at exit")
        state:setState("mark", "stored by the handler at exit")
        if ENDING == "handler" then
            WriteInfo("the handler exits with 8")
            os.exit(8)
            WriteError("check FAILED: the handler went on after os.exit")
        end
    end)

    if ENDING == "initgame" then
        WriteInfo("initGame exits")
        os.exit(0)
        WriteError("check FAILED: initGame went on after os.exit")
    end

    local frames = 0
    local ticker = CreateEntity()
    ticker.onUpdate:add(function()
        frames = frames + 1
        if frames == 2 then
            WriteInfo("the player quits: " .. ENDING)
            endings[ENDING]()
        elseif frames > 2 then
            WriteInfo("frame " .. frames .. " after the ending")
        end
    end)
end
