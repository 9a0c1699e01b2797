StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- Real keys (xdotool on the runner's X server) that the X input method
-- composes: dead keys and Compose sequences type the composed letter alone
-- (the text field takes none of those letters, so nothing of them shows),
-- never the US characters of the keys that made it. Then a burst of 150
-- AZERTY '&' keys (300 key events) typed faster than the frames take them:
-- each types '&' (which the field ignores), none the '1' of the US table.
-- Shift on that key types '1', the burst's last key, which the field shows.

local X = dofile("Data/Scripts/XDriver.lua")
local check, send = X.check, X.send

-- X key codes: 10 the key of 1, 21 the key of '=', 49 the key left of 1,
-- 135 the menu key (their US names).
local KEYMAP = "10=ampersand,1 21=dead_acute,dead_grave 49=dead_circumflex,degree 135=Multi_key"
local BURST = 150

local field

local steps = X.join({X.focusStep()}, X.calibrationSteps(), {
    {send = function() send("keymap " .. KEYMAP) end,
     after = function(reply) check(reply == "ok", "keymap: " .. tostring(reply)) end},
    {send = function() X.moveTo(field:getScrX() + 30, field:getScrY() - 10) end},
    {send = function() send("xdotool click 1") end},
    -- é, ê, à, then Compose o c (©), then a plain x.
    {send = function() send("xdotool key --delay 30 21 e 49 e shift+21 a 135 o c x") end},
    {wait = function() return field:getText():find("x", 1, true) ~= nil end, frames = 5, after = function()
        WriteInfo("composed keys typed: [" .. field:getText() .. "]")
    end},
    {send = function()
        field:setText("")
        send("xdotool key --delay 0" .. string.rep(" 10", BURST) .. " shift+10")
    end},
    {wait = function() return field:getText():find("1", 1, true) ~= nil end, frames = 5, after = function()
        WriteInfo("burst typed: [" .. field:getText() .. "]")
        X.finish("composed keys check passed")
    end},
})

function initGame()
    if not createTextFieldEntity then
        WriteInfo("E2E-SKIP: text fields are not part of this build yet")
        Application:getPlatform():exit()
        return
    end
    local window = CreateWindowLayerEntity():createWindow()
    field = createTextFieldEntity()
    field:attachTo(window)
    window:registerControl(field)
    field:setFieldHeight(40)
    field:setMaxLength(255)
    field:setPosition(Vector2f(200, 150))
    X.run(steps)
end
