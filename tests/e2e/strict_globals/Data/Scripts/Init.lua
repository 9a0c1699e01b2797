StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- The game runs under strict globals (Common/Utils/Constants.lua). It hooks
-- the focus gain only (the other hooks the engine looks for stay undeclared),
-- shows the on-screen keyboard (whose hooks it never declared), writes in the
-- console, turns the wide screen off and on (the window's globals are set
-- again) and ends in order, with its player saved.
local frames = 0
local step = "start"
local stepFrame = 0
local window

local function enter(name)
    step = name
    stepFrame = frames
end

local focused = false
declare("appFocusGain", function()
    if not focused then WriteInfo("focus gained under strict globals") end
    focused = true
end)

local function onUpdate()
    frames = frames + 1
    if step == "start" and focused and frames >= 3 then
        WriteInfo("strict: " .. GAME_SETTING .. ", world " .. SCR_W .. "x" .. SCR_H)
        local keyboard = getBuiltInKeyboard()
        if keyboard then keyboard:toggle() end
        Console:pushText("a line under strict globals")
        WriteInfo("keyboard and console used")
        window:setWidescreen(false)
        enter("base")
    elseif step == "base" and frames - stepFrame >= 3 then
        WriteInfo("strict: base world " .. SCR_W .. "x" .. SCR_H)
        window:setWidescreen(true)
        enter("wide")
    elseif step == "wide" and frames - stepFrame >= 3 then
        WriteInfo("strict: wide world again " .. SCR_W .. "x" .. SCR_H)
        local ok, err = pcall(function() return undeclaredByTheGame end)
        WriteInfo("the game's own undeclared read fails: " .. tostring(not ok))
        Application:getPlatform():exit()
        enter("done")
    end
end

declare("initGame", function()
    WriteInfo("strict: initGame runs")
    local profile = ProfilesManager:addProfile("Keeper")
    ProfilesManager:setCurrentProfile(profile)
    profile:getGameState():setState("mark", "kept under strict globals")
    window = Application:getPlatform():getWindow()
    local ticker = CreateEntity()
    ticker.onUpdate:add(onUpdate)
end)
