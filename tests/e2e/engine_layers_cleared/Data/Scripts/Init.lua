StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- Clearing the game root also destroys the engine's own layers under it
-- ("Console layer", "Service_layer"). The console and the on-screen keyboard
-- are made again when next used: the script's "Console" (and a copy of it
-- taken before the clear) reaches the new console, and a keyboard handle
-- taken before the clear slides in a new panel whose keys type.

local failed = false
local function check(ok, text)
    if ok then
        WriteInfo("ok: " .. text)
    else
        failed = true
        WriteInfo("check FAILED: " .. text)
    end
end

local function named(name) return getGameRoot():getEntityNamed(name) end

function heard(word) WriteInfo("heard " .. tostring(word)) end

local savedConsole
local keyboard
local field
local frames = 0

-- One step a frame, each checking the state it leaves.
local makeTicker

local steps = {
    -- A level cleared; what follows is made after the clear.
    function()
        check(named("Console layer") ~= nil and named("Service_layer") ~= nil
              and named("keyboard_background") ~= nil, "engine layers under the game root")
        getGameRoot():destroyChilds()

        local layer = CreateWindowLayerEntity()
        local window = layer:createWindow()
        field = createTextFieldEntity()
        field:attachTo(window)
        window:registerControl(field)
        window:switchControlFocus(field, nil)
        makeTicker()
    end,
    -- The destructions are carried out at the end of the frame.
    function()
        if named("Console layer") ~= nil or named("Service_layer") ~= nil
           or named("keyboard_background") ~= nil then return false end
        check(true, "engine layers cleared")
    end,
    -- The console: the first call through the global makes it again,
    -- hidden, leaving the keyboard focus with the field.
    function()
        Console:runCommand("heard again")
        Console:pushText("after the clear")
        check(named("Console layer") ~= nil and named("Console layer"):getEntityNamed("Console") ~= nil
              and not Console:isVisible(), "console layer made again")
        check(savedConsole:getName() == "Console", "copy of the global follows")
    end,
    -- The keyboard: toggle through the handle taken before the clear.
    function()
        check(not keyboard:isActive(), "keyboard hidden")
        keyboard:toggle()
        check(named("Service_layer") ~= nil and named("keyboard_background") ~= nil,
              "service layer and keyboard made again")
    end,
    function() return keyboard:isActive() end,
    -- A key of the new panel types into the field, which kept the focus.
    function()
        local key = named("button_h")
        key.onPress:notify(key, nil)
        check(field:getText() == "h", "key typed into the field: '" .. field:getText() .. "'")
    end,
    function()
        Console:setActive(true)
        check(Console:isVisible() and savedConsole:isVisible(), "console shown")
        Console:setActive(false)
    end,
    function()
        WriteInfo(failed and "engine layers check FAILED" or "engine layers check passed")
        Application:getPlatform():exit()
    end,
}
local step = 1

makeTicker = function()
    local ticker = CreateEntity()
    ticker:attachTo(getGameRoot())
    ticker.onUpdate:add(function()
        frames = frames + 1
        if frames > 600 then
            WriteInfo("engine layers check FAILED: step " .. step .. " never ended")
            Application:getPlatform():exit()
            return
        end
        if steps[step]() ~= false then step = step + 1 end
    end)
end

function initGame()
    Console:registerCommand("heard"):setAction("heard")
    keyboard = getBuiltInKeyboard()
    savedConsole = Console
    makeTicker()
end
