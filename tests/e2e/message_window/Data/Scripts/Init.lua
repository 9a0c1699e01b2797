StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- The game starts fullscreen with no audio device (the runner's game_env
-- names an audio driver that does not exist), so the engine has to say
-- "Sound is not available." and no script defines displayMessage: the
-- engine's own message window shows it. A real pointer (xdotool on the
-- runner's X server) drags the window by its title bar and presses its OK
-- button; the looks are read back as window pixels.

local window, okButton
local windowClosed = false
local gameClicks = 0
local start           -- the window's screen position before the drag

local X = dofile("Data/Scripts/XDriver.lua")
local check = X.check

-- Points given relative to the message window's centre.
local function moveNear(dx, dy)
    local p = window:getScrPosition()
    X.moveTo(p.x + dx, p.y + dy)
end

local function pixelNear(dx, dy)
    local p = window:getScrPosition()
    X.pixelAt(p.x + dx, p.y + dy)
end

-- "r g b" with every channel in [low, high].
local function channelsIn(text, low, high)
    local r, g, b = (text or ""):match("^(%d+) (%d+) (%d+)$")
    if not r then return false end
    for _, v in ipairs({ tonumber(r), tonumber(g), tonumber(b) }) do
        if v < low or v > high then return false end
    end
    return true
end

-- The window entity above whatever answers at the point.
local function windowAt(point)
    local e = findResponderAtScrPos(point)
    while e and e:getName() ~= "WindowEntity" do e = e:getParent() end
    return e
end

local function centre() return Vector2f(SCR_W / 2, SCR_H / 2) end

local steps = X.join({
    X.focusStep(),
    {after = function()
        window = windowAt(centre())
        check(window ~= nil, "message window shown")
        if not window then return end
        window.onDestroy:add(function() windowClosed = true end)
        local message = window:getEntityNamed("message")
        check(message and message:getText() == "Sound is not available.",
              "message: " .. (message and message:getText() or "none"))
        local at = window:getScrPosition()
        check(math.abs(at.x - SCR_W / 2) < 0.5 and math.abs(at.y - SCR_H / 2) < 0.5, "at the centre of the world")
        okButton = window:getEntityNamed("okButton")
        local label = okButton and okButton:getEntityNamed("buttonText")
        check(label and label:getText() == "OK", "one button: OK")
        check(window:getEntityNamed("cancelButton") == nil and window:getEntityNamed("title_bar") ~= nil,
              "no cancel button, a title bar")
    end},
}, X.calibrationSteps(), {
    -- Grey 0.4 background, dark 0.2 title bar, light 0.7 button face, and
    -- the game's blue around it.
    {send = function() pixelNear(-160, 10) end, after = function(reply)
        check(channelsIn(reply, 100, 104), "background grey: " .. reply)
    end},
    {send = function() pixelNear(150, -69.5) end, after = function(reply)
        check(channelsIn(reply, 49, 53), "title bar dark: " .. reply)
    end},
    {send = function() pixelNear(40, 35 + 5) end, after = function(reply)
        check(channelsIn(reply, 176, 181), "button face light: " .. reply)
    end},
    {send = function() pixelNear(0, 200) end, after = function(reply)
        check(reply == "0 0 255", "game around it: " .. reply)
    end},
    -- A press outside the window reaches nothing of the game: the window is modal.
    {send = function() moveNear(0, 250) end},
    {send = function() X.send("xdotool click 1") end},
    {after = function()
        check(gameClicks == 0 and not windowClosed, "click beside the window: game clicks " .. gameClicks)
    end},
    -- Drag by the title bar, right and far up: the bar's top edge stops at 32.
    {send = function() moveNear(100, -69.5) end, after = function() start = window:getScrPosition() end},
    {send = function() X.send("xdotool mousedown 1") end},
    {send = function() X.moveTo(start.x + 100 + 80, 2) end},
    {send = function() X.send("xdotool mouseup 1") end, after = function()
        local at = window:getScrPosition()
        check(math.abs(at.x - (start.x + 80)) <= 2 * X.scale.x, string.format("dragged right by %d", at.x - start.x))
        check(math.abs(at.y - (32 + 60 + 19)) < 0.01, string.format("title bar top stops at %d", at.y - 60 - 19))
    end},
    {send = function() pixelNear(-160, 10) end, after = function(reply)
        check(channelsIn(reply, 100, 104), "background grey after the drag: " .. reply)
    end},
    -- The OK button closes the window.
    {send = function() moveNear(0, 35) end},
    {send = function() X.send("xdotool click 1") end},
    {after = function()
        check(windowClosed, "OK closed the window")
        check(windowAt(centre()) == nil, "no window at the centre")
    end},
    {send = function() X.pixelAt(SCR_W / 2, SCR_H / 2) end, after = function(reply)
        check(reply == "0 0 255", "game visible again: " .. reply)
    end},
    {after = function() X.finish("message window check passed") end},
})

function initGame()
    local backdrop = CreateSpriteEntity("")
    backdrop:setSize(6000, 6000)
    backdrop:setColor(0, 0, 1, 1)
    backdrop.onClickBegin:add(function() gameClicks = gameClicks + 1 end)

    -- Without a window to drive there is nothing more to check.
    X.run(steps, {abortWhen = function() return X.failed and not window end})
end
