StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- A real pointer (xdotool on the runner's X server) clicks a text field,
-- slides the on-screen keyboard in and clicks its keys; the keys reach the
-- field along the keyboard-focus chain and the script logs what it holds.

local field
local keyboard
local hooks = ""
local finished = ""

local X = dofile("Data/Scripts/XDriver.lua")
local check = X.check

-- The centre of an on-screen key, found by its entity name.
local function keyCentre(label)
    local key = getGameRoot():getEntityNamed("button_" .. label)
    local face = key:getEntityNamed("upStateSprite")
    return key:getScrX() + face:getWidth() / 2, key:getScrY() + face:getHeight() / 2
end

local function clickKey(label)
    return {
        {send = function() X.moveTo(keyCentre(label)) end},
        {send = function() X.send("xdotool click 1") end, after = function()
            WriteInfo("after " .. label .. ": '" .. field:getText() .. "'")
        end},
    }
end

function onBuiltInKeyboardShow() hooks = hooks .. "show " end
function onBuiltInKeyboardHide() hooks = hooks .. "hide " end

local steps = X.join({X.focusStep()}, X.calibrationSteps(), {
    -- A click on the field gives it the keyboard focus.
    {send = function() X.moveTo(field:getScrX() + 30, field:getScrY() - 10) end},
    {send = function() X.send("xdotool click 1") end},
    {after = function()
        keyboard = getBuiltInKeyboard()
        check(not keyboard:isActive(), "keyboard hidden at first")
        keyboard:toggle()
        keyboard:toggle()
    end},
    {wait = function() return keyboard:isActive() end, after = function()
        local sounds = 0
        for _, l in ipairs({"h", "i", "shift", "q", "space", "1", "<del", "enter"}) do
            local key = getGameRoot():getEntityNamed("button_" .. l)
            if key:getEntityNamed("ButtonEntity SFXTrackOnPress") then sounds = sounds + 1 end
        end
        check(sounds == 8, "every key has its click: " .. sounds)
        check(hooks == "show ", "keyboard slid in once: " .. hooks)
    end},
})
for _, label in ipairs({"h", "i", "shift", "q", "space", "1", "<del"}) do
    for _, step in ipairs(clickKey(label)) do table.insert(steps, step) end
end
for _, step in ipairs(clickKey("enter")) do table.insert(steps, step) end
table.insert(steps, {after = function()
    check(field:getText() == "hiQ ", "typed: " .. field:getText())
    check(finished == "true hiQ ", "editing finished: " .. finished)
    keyboard:toggle()
end})
table.insert(steps, {wait = function() return not keyboard:isActive() end, after = function()
    check(hooks == "show hide ", "keyboard slid out: " .. hooks)
    X.finish("text field keyboard check passed")
end})

function initGame()
    if not createTextFieldEntity or not getBuiltInKeyboard then
        WriteInfo("E2E-SKIP: text fields are not part of this build yet")
        Application:getPlatform():exit()
        return
    end
    local layer = CreateWindowLayerEntity()
    local window = layer:createWindow()
    field = createTextFieldEntity()
    field:attachTo(window)
    window:registerControl(field)
    field:setFieldHeight(40)
    field:setPosition(Vector2f(200, 150))
    field.onEditingFinished:add(function(changed, text) finished = tostring(changed) .. " " .. text end)

    X.run(steps)
end
