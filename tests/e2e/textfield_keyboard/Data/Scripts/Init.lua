StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- A real pointer (xdotool on the runner's X server) clicks a text field,
-- slides the on-screen keyboard in and clicks its keys; the keys reach the
-- field along the keyboard-focus chain and the script logs what it holds.

local field
local keyboard
local failed = false
local nextId = 0
local waiting = nil   -- id of the command in flight
local reply = nil
local steps = {}
local stepIndex = 1
local pauseFrames = 0
local scale, origin   -- world = origin + window * scale
local hooks = ""
local finished = ""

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

local function moveToWorld(x, y)
    local wx = math.floor((x - origin.x) / scale.x + 0.5)
    local wy = math.floor((y - origin.y) / scale.y + 0.5)
    send(string.format("xdotool mousemove --window {window} %d %d", wx, wy))
end

-- The centre of an on-screen key, found by its entity name.
local function keyCentre(label)
    local key = getGameRoot():getEntityNamed("button_" .. label)
    local face = key:getEntityNamed("upStateSprite")
    return key:getScrX() + face:getWidth() / 2, key:getScrY() + face:getHeight() / 2
end

local function clickKey(label)
    return {
        {send = function() moveToWorld(keyCentre(label)) end},
        {send = function() send("xdotool click 1") end, after = function()
            WriteInfo("after " .. label .. ": '" .. field:getText() .. "'")
        end},
    }
end

function onBuiltInKeyboardShow() hooks = hooks .. "show " end
function onBuiltInKeyboardHide() hooks = hooks .. "hide " end

local p1
steps = {
    {wait = function() return getScreenFocusesCount() > 0 end},
    {send = function() send("xdotool mousemove --window {window} 100 100") end},
    {after = function() p1 = pointer() end},
    {send = function() send("xdotool mousemove --window {window} 300 200") end},
    {after = function()
        local p2 = pointer()
        scale = {x = (p2.x - p1.x) / 200, y = (p2.y - p1.y) / 100}
        origin = {x = p1.x - 100 * scale.x, y = p1.y - 100 * scale.y}
        check(scale.x > 0 and scale.y > 0, "calibrated")
    end},
    -- A click on the field gives it the keyboard focus.
    {send = function() moveToWorld(field:getScrX() + 30, field:getScrY() - 10) end},
    {send = function() send("xdotool click 1") end},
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
}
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
    if not failed then WriteInfo("text field keyboard check passed") end
    Application:getPlatform():exit()
end})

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

    local ticker = CreateEntity()
    ticker.onUpdate:add(onUpdate)
end
