StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- A real pointer (xdotool on the runner's X server) presses a button, drags
-- out and back in and releases. The runner carries out each "E2E-X:" line and
-- answers in e2e-x-replies.txt; the looks are read back as window pixels.
-- Up is red, over green, down blue; the custom cursor is yellow over the
-- button ("CursorActive") and magenta elsewhere ("CursorDefault").

local X = dofile("Data/Scripts/XDriver.lua")
local check = X.check

local button
local presses = 0


-- The button's centre and a point of it away from the cursor sprite.
local BX, BY = 500, 380
local SX, SY = BX + 70, BY + 30
-- The band button's centre.
local TX, TY = 900, 380
local bands
local bandPresses = 0

local steps = X.join({X.focusStep()}, X.calibrationSteps(function()
    -- Positions below are under the game entity: world = offset + position.
    X.offset = {x = button:getScrX() - BX, y = button:getScrY() - BY}
end), {
    {send = function() X.moveTo(BX, BY) end},
    {send = function() X.pixelAt(SX, SY) end, after = function(reply) check(reply == "0 255 0", "look over: " .. reply) end},
    {send = function() X.pixelAt(BX, BY) end, after = function(reply)
        local state = GetCursorEntity():getCurrentStateName()
        check(state == "CursorActive" and reply == "255 255 0", "cursor over the button: " .. state .. " " .. reply)
    end},
    {send = function() X.send("xdotool mousedown 1") end},
    {send = function() X.pixelAt(SX, SY) end, after = function(reply) check(reply == "0 0 255", "look down: " .. reply) end},
    {send = function() X.moveTo(BX - 300, BY - 200) end},
    {send = function() X.pixelAt(SX, SY) end, after = function(reply)
        check(reply == "255 0 0", "look up after dragging out: " .. reply)
    end},
    {send = function() X.pixelAt(BX - 300, BY - 200) end, after = function(reply)
        local state = GetCursorEntity():getCurrentStateName()
        check(state == "CursorDefault" and reply == "255 0 255", "cursor away: " .. state .. " " .. reply)
    end},
    {send = function() X.moveTo(BX, BY) end},
    {send = function() X.pixelAt(SX, SY) end, after = function(reply) check(reply == "0 0 255", "look down again: " .. reply) end},
    {send = function() X.send("xdotool mouseup 1") end},
    {send = function() X.pixelAt(SX, SY) end, after = function(reply)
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
    {send = function() X.pixelAt(BX, BY) end, after = function(reply)
        check(not GetCursorEntity():isVisibleSystemCursor() and reply == "255 255 0",
              "preference on: custom cursor shown")
    end},
    {after = function()
        local profile = ProfilesManager:getCurrentProfile()
        profile:getPreferences():setShowCustomCursor(false)
        ProfilesManager:setCurrentProfile(profile)
    end},
    {send = function() X.pixelAt(BX, BY) end, after = function(reply)
        check(GetCursorEntity():isVisibleSystemCursor() and reply == "0 255 0",
              "preference off: system cursor shown")
    end},
    -- A button from one texture of three bands: up red, over green, down blue.
    {after = function()
        local up = bands:getStateUpSprite()
        check(up:getWidth() == 100 and up:getHeight() == 30, string.format("band sprite %dx%d", up:getWidth(), up:getHeight()))
    end},
    {send = function() X.pixelAt(TX, TY + 10) end, after = function(reply) check(reply == "255 0 0", "band up: " .. reply) end},
    {send = function() X.moveTo(TX, TY) end},
    {send = function() X.pixelAt(TX + 30, TY + 10) end, after = function(reply) check(reply == "0 255 0", "band over: " .. reply) end},
    {send = function() X.send("xdotool click 1") end},
    {after = function() check(bandPresses == 1, "band presses: " .. bandPresses) end},
    {after = function() X.finish("button pointer check passed") end},
})

local quad = X.quad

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

    X.run(steps)
end
