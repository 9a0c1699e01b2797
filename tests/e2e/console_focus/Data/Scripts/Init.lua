StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- Real keys and pointer (xdotool on the runner's X server) with the console
-- open: keys go only to the control that holds the keyboard focus, closing
-- the console gives the focus back, a modal dialog's field gets the keys
-- while the console is open over it, and the on-screen keyboard types into
-- that field above the modal window.

local X = dofile("Data/Scripts/XDriver.lua")
local check, send = X.check, X.send

local gameField, dialog, dialogField, keyboard
local dialogFinished = 0

-- A command that must never run: typed while the dialog holds the keys.
function probe() WriteInfo("probe ran") end

local function commandLine()
    local text = Console:getEntityNamed("command"):getText()
    return text:sub(3) -- after the prompt "/>"
end

local function fieldAt(parent, x, y)
    local f = createTextFieldEntity()
    f:attachTo(parent)
    parent:registerControl(f)
    f:setFieldHeight(40)
    f:setPosition(Vector2f(x, y))
    return f
end

local function clickField(f)
    return X.clickSteps(f:getScrX() + 30, f:getScrY() - 10)
end

local function keyCentre(label)
    local key = getGameRoot():getParent():getEntityNamed("button_" .. label)
    local face = key:getEntityNamed("upStateSprite")
    return key:getScrX() + face:getWidth() / 2, key:getScrY() + face:getHeight() / 2
end

local function key(name) return {send = function() send("xdotool key " .. name) end} end
local function typed(text) return {send = function() send("xdotool type --delay 40 " .. text) end} end

local steps = X.join({X.focusStep()}, X.calibrationSteps(), {
    {send = function() X.moveTo(gameField:getScrX() + 30, gameField:getScrY() - 10) end},
    {send = function() send("xdotool click 1") end, after = function()
        check(not Console:isVisible(), "game field focused by a click")
    end},
    key("grave"),
    {wait = function() return Console:isVisible() end},
    typed("lo"),
    {after = function()
        check(commandLine() == "lo" and gameField:getText() == "",
              "console opened and typed into: " .. commandLine())
    end},
    {send = function() send("xdotool click 1") end},
    typed("xy"),
    {after = function()
        check(gameField:getText() == "xy" and commandLine() == "lo",
              "a click on the game field while the console is open takes the keys: " .. gameField:getText() ..
              ", console still " .. commandLine())
    end},
    key("grave"),
    {wait = function() return not Console:isVisible() end},
    typed("z"),
    {after = function()
        check(gameField:getText() == "xyz", "console closed, the game field keeps the keys: " .. gameField:getText())
    end},
    key("grave"),
    {wait = function() return Console:isVisible() end},
    key("grave"),
    {wait = function() return not Console:isVisible() end},
    key("End"),
    typed("w"),
    {after = function()
        check(gameField:getText() == "xyzw" and commandLine() == "",
              "console opened and closed again: the game field has the keys back (" .. gameField:getText() .. ")")
        -- A modal dialog with a field of its own.
        dialog = CreateModalWindow()
        dialogField = fieldAt(dialog, 500, 250)
        dialogField.onEditingFinished:add(function() dialogFinished = dialogFinished + 1 end)
    end},
    {send = function() X.moveTo(dialogField:getScrX() + 30, dialogField:getScrY() - 10) end},
    {send = function() send("xdotool click 1") end, after = function()
        check(dialogField:getText() == "", "dialog field focused by a click")
    end},
    key("grave"),
    {wait = function() return Console:isVisible() end},
    typed("probe"),
    {after = function() dialogFinished = 0 end},
    key("Return"),
    {after = function()
        check(dialogField:getText() == "probe" and commandLine() == "" and gameField:getText() == "xyzw",
              "console open over the dialog: the dialog field alone got " .. dialogField:getText() ..
              " (console '" .. commandLine() .. "')")
        check(dialogFinished == 1, "Return finished the dialog field once: " .. dialogFinished)
    end},
    key("grave"),
    {wait = function() return not Console:isVisible() end, after = function()
        keyboard = getBuiltInKeyboard()
        keyboard:toggle()
    end},
    {wait = function() return keyboard:isActive() end},
    {send = function() send("xdotool key End") end},
    {send = function() X.moveTo(keyCentre("k")) end},
    {send = function() send("xdotool click 1") end, after = function()
        check(dialogField:getText() == "probek", "on-screen key typed into the dialog field: " .. dialogField:getText())
        X.finish("console focus check passed")
    end},
})

function initGame()
    if not createTextFieldEntity or not getBuiltInKeyboard or not Console then
        WriteInfo("E2E-SKIP: text fields or the console are not part of this build yet")
        Application:getPlatform():exit()
        return
    end
    Console:registerCommand("probe"):setAction("probe")
    local layer = CreateWindowLayerEntity()
    local window = layer:createWindow()
    gameField = fieldAt(window, 200, 320)
    X.run(steps)
end
