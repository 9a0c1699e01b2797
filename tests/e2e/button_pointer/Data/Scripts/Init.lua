StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- A real pointer (xdotool on the runner's X server) presses a button, drags
-- out and back in and releases. The runner carries out each "E2E-X:" line and
-- answers in e2e-x-replies.txt; the looks are read back as window pixels.
-- Up is red, over green, down blue; the custom cursor is yellow over the
-- button ("CursorActive") and magenta elsewhere ("CursorDefault").

local button
local presses = 0
local failed = false
local nextId = 0
local waiting = nil   -- id of the command in flight
local reply = nil
local steps = {}
local stepIndex = 1
local pauseFrames = 0
local scale, origin   -- world = origin + window * scale
local offset          -- world = offset + position under the game entity

local function check(ok, text)
    if ok then
        WriteInfo(text)
    else
        failed = true
        WriteInfo("check FAILED: " .. text)
    end
end

local function send(command)
    nextId = nextId + 1
    waiting = tostring(nextId)
    reply = nil
    print("E2E-X: " .. waiting .. " " .. command)
    io.stdout:flush()
end

local function poll()
    local f = io.open("e2e-x-replies.txt", "r")
    if not f then return nil end
    for line in f:lines() do
        local id, rest = line:match("^(%S+) (.*)$")
        if id == waiting then
            f:close()
            return rest
        end
    end
    f:close()
    return nil
end

local function pointer()
    local focus = getScreenFocus(0)
    return focus and focus:getScrPosition()
end

-- Window pixel of a point given as a position under the game entity.
local function toWindow(x, y)
    x, y = x + offset.x, y + offset.y
    return math.floor((x - origin.x) / scale.x + 0.5), math.floor((y - origin.y) / scale.y + 0.5)
end

local function moveWorld(x, y)
    local wx, wy = toWindow(x, y)
    send(string.format("xdotool mousemove --window {window} %d %d", wx, wy))
end

local function pixelWorld(x, y)
    local wx, wy = toWindow(x, y)
    send(string.format("pixel %d %d", wx, wy))
end

-- The button's centre and a point of it away from the cursor sprite.
local BX, BY = 500, 380
local SX, SY = BX + 70, BY + 30
-- The band button's centre.
local TX, TY = 900, 380
local bands
local bandPresses = 0

local p1
steps = {
    -- The window is active once the mouse has its focus.
    {wait = function() return getScreenFocusesCount() > 0 end},
    {send = function() send("xdotool mousemove --window {window} 100 100") end},
    {after = function() p1 = pointer() end},
    {send = function() send("xdotool mousemove --window {window} 300 200") end},
    {after = function()
        local p2 = pointer()
        scale = {x = (p2.x - p1.x) / 200, y = (p2.y - p1.y) / 100}
        origin = {x = p1.x - 100 * scale.x, y = p1.y - 100 * scale.y}
        offset = {x = button:getScrX() - BX, y = button:getScrY() - BY}
        check(scale.x > 0 and scale.y > 0, "calibrated")
    end},
    {send = function() moveWorld(BX, BY) end},
    {send = function() pixelWorld(SX, SY) end, after = function() check(reply == "0 255 0", "look over: " .. reply) end},
    {send = function() pixelWorld(BX, BY) end, after = function()
        local state = GetCursorEntity():getCurrentStateName()
        check(state == "CursorActive" and reply == "255 255 0", "cursor over the button: " .. state .. " " .. reply)
    end},
    {send = function() send("xdotool mousedown 1") end},
    {send = function() pixelWorld(SX, SY) end, after = function() check(reply == "0 0 255", "look down: " .. reply) end},
    {send = function() moveWorld(BX - 300, BY - 200) end},
    {send = function() pixelWorld(SX, SY) end, after = function()
        check(reply == "255 0 0", "look up after dragging out: " .. reply)
    end},
    {send = function() pixelWorld(BX - 300, BY - 200) end, after = function()
        local state = GetCursorEntity():getCurrentStateName()
        check(state == "CursorDefault" and reply == "255 0 255", "cursor away: " .. state .. " " .. reply)
    end},
    {send = function() moveWorld(BX, BY) end},
    {send = function() pixelWorld(SX, SY) end, after = function() check(reply == "0 0 255", "look down again: " .. reply) end},
    {send = function() send("xdotool mouseup 1") end},
    {send = function() pixelWorld(SX, SY) end, after = function()
        check(reply == "0 255 0", "look over after release: " .. reply)
        check(presses == 1, "presses: " .. presses)
    end},
    -- The player's preference picks the cursor: custom shows the sprite at
    -- the pointer, the system pointer hides it.
    {after = function()
        local profile = ProfilesManager:addProfile("Pointer")
        -- Only the cursor choice may change: the window keeps its mode.
        local window = Application:getPlatform():getWindow()
        profile:getPreferences():setFullScreen(window:isFullscreen())
        profile:getPreferences():setWidescreen(window:isWidescreen())
        profile:getPreferences():setShowCustomCursor(true)
        ProfilesManager:setCurrentProfile(profile)
    end},
    {send = function() pixelWorld(BX, BY) end, after = function()
        check(not GetCursorEntity():isVisibleSystemCursor() and reply == "255 255 0",
              "preference on: custom cursor shown")
    end},
    {after = function()
        local profile = ProfilesManager:getCurrentProfile()
        profile:getPreferences():setShowCustomCursor(false)
        ProfilesManager:setCurrentProfile(profile)
    end},
    {send = function() pixelWorld(BX, BY) end, after = function()
        check(GetCursorEntity():isVisibleSystemCursor() and reply == "0 255 0",
              "preference off: system cursor shown")
    end},
    -- A button from one texture of three bands: up red, over green, down blue.
    {after = function()
        local up = bands:getStateUpSprite()
        check(up:getWidth() == 100 and up:getHeight() == 30, string.format("band sprite %dx%d", up:getWidth(), up:getHeight()))
    end},
    {send = function() pixelWorld(TX, TY + 10) end, after = function() check(reply == "255 0 0", "band up: " .. reply) end},
    {send = function() moveWorld(TX, TY) end},
    {send = function() pixelWorld(TX + 30, TY + 10) end, after = function() check(reply == "0 255 0", "band over: " .. reply) end},
    {send = function() send("xdotool click 1") end},
    {after = function() check(bandPresses == 1, "band presses: " .. bandPresses) end},
    {after = function()
        if not failed then WriteInfo("button pointer check passed") end
        Application:getPlatform():exit()
    end},
}

local function onUpdate(entity, dt)
    if pauseFrames > 0 then
        pauseFrames = pauseFrames - 1
        return
    end
    local step = steps[stepIndex]
    if not step then return end
    if waiting then
        reply = poll()
        if not reply then return end
        waiting = nil
        -- Let the event reach the game and a frame show it.
        pauseFrames = 6
        step.sent = true
        return
    end
    if step.wait and not step.wait() then return end
    if step.send and not step.sent then
        step.send()
        return
    end
    if step.after then step.after() end
    stepIndex = stepIndex + 1
    pauseFrames = 2
end

local function quad(r, g, b, w, h)
    local s = CreateSpriteEntity("")
    s:setSize(w, h)
    s:setColor(r, g, b, 1)
    return s
end

function initGame()
    if not CreateButtonEntity then
        WriteInfo("E2E-SKIP: buttons are not part of this build yet")
        Application:getPlatform():exit()
        return
    end
    button = CreateButtonEntity(quad(1, 0, 0, 240, 120), quad(0, 1, 0, 240, 120), quad(0, 0, 1, 240, 120))
    button:setPosition(Vector2f(BX, BY))
    button:setActiveRectSize(240, 120)
    button:setCursorOverName("CursorActive")
    button.onPress:add(function(b, focus) presses = presses + 1 end)

    bands = CreateButtonEntity("Data/Textures/bands3.png")
    bands:setPosition(Vector2f(TX, TY))
    bands.onPress:add(function(b, focus) bandPresses = bandPresses + 1 end)

    local cursor = GetCursorEntity()
    cursor:setSpriteCursor("CursorDefault", quad(1, 0, 1, 12, 12))
    cursor:setSpriteCursor("CursorActive", quad(1, 1, 0, 12, 12))
    cursor:setVisibleSystemCursor(false)

    local ticker = CreateEntity()
    ticker.onUpdate:add(onUpdate)
end
