StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- Real keys (xdotool on the runner's X server) that the X input method built
-- into Xlib composes: dead keys and Compose sequences type the composed
-- character alone, never the characters of the keys that made it. expect.json
-- gives the game the C.UTF-8 locale (the plain C locale's compose table has no
-- dead comma below) and keeps a desktop's input-method server out of the run.
--
-- Typed into a text field, the letters the keys made (e, a, o, c) must not
-- show; the field drops the accented letters themselves, but takes the comma
-- that a dead comma below and a space compose. Typed again with Alt held, each
-- key is a system key, whose row on standard output ("WM_SYSKEYDOWN: ...;
-- character=") shows what it carries: the dead keys and the keys Compose holds
-- nothing, the last key of each sequence the composed character (é, ê, à, ©).
--
-- Then a burst of 150 AZERTY '&' keys, each followed by the ')' key (a key
-- pressed again right after its release would come as a repeat of its press,
-- without the release), typed faster than the frames take them: 600 key
-- events, each typing '&' or ')' (which the field drops), none the '1' or '-'
-- of the US table. Shift on the '&' key types '1', the burst's last key, which
-- the field shows.

local X = dofile("Data/Scripts/XDriver.lua")
local check, send = X.check, X.send

-- X key codes (their US names): 10 the key of 1, 20 minus, 21 the key of '=',
-- 34 '[', 51 '\', 135 the menu key. Not 49, left of 1: that key opens the
-- console, which would take the keys from the field.
local KEYMAP = "10=ampersand,1 20=parenright,degree 21=dead_acute,dead_grave " ..
               "34=dead_circumflex,dead_diaeresis 51=dead_belowcomma,dead_belowcomma 135=Multi_key"
-- é, ê, à, Compose o c (©), then the comma of a dead comma below and a space.
local COMPOSED = "21 e 34 e shift+21 a 135 o c 51 space"
local BURST = 150

local field

-- The steps of typing `keys` (xdotool's key names) into the emptied field;
-- the last key types `shown`, which the field takes: once it shows, every key
-- before it has been handled.
local function typingSteps(label, keys, shown)
    return {
        {send = function()
            field:setText("")
            send("xdotool key --delay 30 " .. keys)
        end},
        {wait = function() return field:getText():find(shown, 1, true) ~= nil end, frames = 5, after = function()
            WriteInfo(label .. ": [" .. field:getText() .. "]")
        end},
    }
end

local steps = X.join({X.focusStep()}, X.calibrationSteps(), {
    {send = function() send("keymap " .. KEYMAP) end,
     after = function(reply) check(reply == "ok", "keymap: " .. tostring(reply)) end},
    {send = function() X.moveTo(field:getScrX() + 30, field:getScrY() - 10) end},
    {send = function() send("xdotool click 1") end},
}, typingSteps("composed keys typed", COMPOSED .. " x", "x"),
   typingSteps("composed keys with Alt typed", COMPOSED:gsub("(%S+)", "alt+%1") .. " y", "y"), {
    -- The whole burst reaches the X server within one frame (the frame waits
    -- for the runner), so hundreds of key events wait in the queue while the
    -- game takes one key a frame.
    {after = function()
        field:setText("")
        local reply = X.sendNow("xdotool key --delay 0 " .. string.rep("10 20 ", BURST) .. "shift+10 getmouselocation")
        check(reply == "ok", "burst sent: " .. tostring(reply))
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
