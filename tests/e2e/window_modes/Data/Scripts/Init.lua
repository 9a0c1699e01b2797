StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- Switches fullscreen -> windowed -> fullscreen from a running update. A mode
-- request must not change anything before the update that made it ends, and
-- must be in place by the next frame.
local window
local frames = 0
local step = "start"
local stepFrame = 0
local gainsAfterFullscreen = 0

local function mode()
    return string.format("fullscreen=%s world=%dx%d", tostring(window:isFullscreen()), SCR_W, SCR_H)
end

local function enter(name)
    step = name
    stepFrame = frames
end

function appFocusLost() WriteInfo("focus lost") end

function appFocusGain()
    WriteInfo("focus gained")
    if step == "fullscreenAgain" then gainsAfterFullscreen = gainsAfterFullscreen + 1 end
end

local function onUpdate(entity, dt)
    frames = frames + 1
    if step == "start" and frames >= 3 then
        WriteInfo("before windowed request: " .. mode())
        window:setFullscreen(false)
        WriteInfo("windowed requested, same update: " .. mode())
        enter("askedWindowed")
    elseif step == "askedWindowed" then
        WriteInfo("next frame after windowed request: " .. mode())
        enter("windowed")
    elseif step == "windowed" and frames - stepFrame >= 3 then
        window:setFullscreen(true)
        WriteInfo("fullscreen requested, same update: " .. mode())
        enter("askedFullscreen")
    elseif step == "askedFullscreen" then
        WriteInfo("next frame after fullscreen request: " .. mode())
        enter("fullscreenAgain")
    elseif step == "fullscreenAgain" and gainsAfterFullscreen > 0 then
        -- The new fullscreen window is active again: the display switch has run.
        WriteInfo("fullscreen window active: " .. mode())
        Application:getPlatform():exit()
        enter("done")
    end
end

function initGame()
    window = Application:getPlatform():getWindow()
    WriteInfo("initGame: " .. mode())
    Application.onScreenModeChange:add(function(full)
        WriteInfo("screen mode change: fullscreen " .. tostring(full))
    end)
    local entity = CreateEntity()
    entity.onUpdate:add(onUpdate)
end
