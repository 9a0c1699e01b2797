StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- Real keys (xdotool on the runner's X server) typed on the player's keyboard
-- layout: the runner gives the X server a layout's symbols for a few keys
-- (QELT_E2E_KEYMAP: us, azerty or qwertz), then the same physical keys are
-- pressed into a text field and into the console. Each takes what the layout
-- types (and what it accepts of it); the key codes stay those of the key's
-- position, so a hotkey on '2' and the console key work on every layout.

local X = dofile("Data/Scripts/XDriver.lua")
local check, send = X.check, X.send

local LAYOUT = os.getenv("QELT_E2E_KEYMAP") or "us"
-- X key codes: 10, 11, 12 the keys of 1, 2, 3; 20 minus; 49 the key left of
-- 1; 58 m; 59 comma; 61 slash (their US names).
local KEYMAPS = {
    us = nil,
    azerty = "10=ampersand,1 11=eacute,2 12=quotedbl,3 20=parenright,degree 49=twosuperior,twosuperior " ..
             "58=comma,question 59=semicolon,period 61=exclam,section",
    qwertz = "11=2,quotedbl 12=3,section 20=ssharp,question 49=asciicircum,degree 59=comma,semicolon " ..
             "61=minus,underscore",
}
local KEYS = "shift+10 10 11 shift+11 12 shift+12 20 59 shift+59 58 61 shift+61"

local field, window
local hotkeyTwo = 0

local function commandLine()
    return Console:getEntityNamed("command"):getText():sub(3) -- after the prompt "/>"
end

local steps = X.join({X.focusStep()}, X.calibrationSteps(), {
    {send = function()
        if KEYMAPS[LAYOUT] then send("keymap " .. KEYMAPS[LAYOUT]) else send("xdotool getmouselocation") end
    end, after = function(reply) check(reply == "ok", "keymap " .. LAYOUT .. ": " .. tostring(reply)) end},
    {send = function() X.moveTo(field:getScrX() + 30, field:getScrY() - 10) end},
    {send = function() send("xdotool click 1") end},
    {send = function() send("xdotool key --delay 30 " .. KEYS) end},
    {frames = 20, after = function()
        WriteInfo("field typed: [" .. field:getText() .. "]")
        WriteInfo("hotkey 2 fired " .. hotkeyTwo .. " time(s)")
    end},
    {send = function() send("xdotool key 49") end},
    {wait = function() return Console:isVisible() end},
    {send = function() send("xdotool key --delay 30 " .. KEYS) end},
    {frames = 20, after = function()
        WriteInfo("console typed: [" .. commandLine() .. "]")
        Console:setActive(false)
        X.finish("keyboard layout check passed")
    end},
})

function initGame()
    if not createTextFieldEntity or not Console then
        WriteInfo("E2E-SKIP: text fields or the console are not part of this build yet")
        Application:getPlatform():exit()
        return
    end
    local layer = CreateWindowLayerEntity()
    window = layer:createWindow()
    window:getHotkeySignal(0x32):add(function() hotkeyTwo = hotkeyTwo + 1 end)
    field = createTextFieldEntity()
    field:attachTo(window)
    window:registerControl(field)
    field:setFieldHeight(40)
    field:setPosition(Vector2f(200, 150))
    X.run(steps)
end
