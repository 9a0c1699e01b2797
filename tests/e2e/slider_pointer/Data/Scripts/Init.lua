StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- A real pointer (xdotool on the runner's X server) presses a slider, drags
-- along it and far outside it and releases; then it presses a check box.
-- The runner carries out each "E2E-X:" line and answers in e2e-x-replies.txt.

local slider, box
local changes = 0
local checks = ""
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


-- The slider's centre; its active rect is 200 wide, so local x maps to
-- the value (x + 100) / 200.
local SX, SY = 500, 380
local CX, CY = 900, 380

local function near(a, b) return math.abs(a - b) < 0.03 end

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
        offset = {x = slider:getScrX() - SX, y = slider:getScrY() - SY}
        check(scale.x > 0 and scale.y > 0, "calibrated")
    end},
    {send = function() moveWorld(SX - 50, SY) end},
    {send = function() send("xdotool mousedown 1") end},
    {after = function()
        check(near(slider:getValue(), 0.25) and math.abs(slider:getCursorSprite():getX() + 50) < 3,
              "press jumps to the pointer" .. " " .. slider:getValue())
    end},
    {send = function() moveWorld(SX + 50, SY) end},
    {after = function() check(near(slider:getValue(), 0.75), "drag follows the pointer" .. " " .. slider:getValue()) end},
    {send = function() moveWorld(SX + 400, SY + 200) end},
    {after = function()
        check(slider:getValue() == 1 and slider:getCursorSprite():getX() == 100,
              "drag outside clamps at the end" .. " " .. slider:getValue())
    end},
    {send = function() send("xdotool mouseup 1") end},
    {send = function() moveWorld(SX - 50, SY) end},
    {after = function() check(slider:getValue() == 1, "value kept after release" .. " " .. slider:getValue()) end},
    {send = function() moveWorld(CX, CY) end},
    {send = function() send("xdotool click 1") end},
    {after = function()
        check(box:isChecked() and checks == "true ", "check box toggled by a press" .. " " .. checks)
    end},
    {after = function()
        check(changes > 0, "changes reported")
        if not failed then WriteInfo("slider pointer check passed") end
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
    if not createSliderEntity then
        WriteInfo("E2E-SKIP: sliders are not part of this build yet")
        Application:getPlatform():exit()
        return
    end
    slider = createSliderEntity(quad(0.5, 0.5, 0.5, 200, 20), quad(1, 0, 0, 20, 30))
    slider:setPosition(Vector2f(SX, SY))
    slider:setActiveRectSize(200, 20)
    slider.onValueChange:add(function(s, v) changes = changes + 1 end)

    box = createCheckBoxEntity(quad(1, 0, 0, 40, 40), quad(0, 1, 0, 40, 40))
    box:setPosition(Vector2f(CX, CY))
    box:setActiveRectSize(40, 40)
    box.onCheck:add(function(b, checked) checks = checks .. tostring(checked) .. " " end)

    local ticker = CreateEntity()
    ticker.onUpdate:add(onUpdate)
end
