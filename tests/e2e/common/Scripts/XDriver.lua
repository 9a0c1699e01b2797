-- Drives a case through the runner's X driver ("x_driver" in expect.json):
-- a line "E2E-X: <id> <command>" on standard output asks the runner to move
-- or press the real pointer (xdotool) or read a window pixel, and the runner
-- answers "<id> <result>" in e2e-x-replies.txt. The runner copies this file
-- into the case's Data/Scripts/; a case loads it with
--     local X = dofile("Data/Scripts/XDriver.lua")
-- and hands its steps to X.run. A step is a table of optional functions:
--     wait(reply)   the step waits until it returns true
--     frames        (a number) then waits that many frames more
--     send()        sends one command (X.send, X.moveTo, X.pixelAt); the step
--                   goes on once the reply is in and a few frames showed it
--     after(reply)  runs last, with the reply to the step's command
-- An error in send() or after() is a failed check; one in send() also ends
-- the game, since the step can never go on. X.sendNow carries out a command
-- within the frame that asks for it, for events that must reach the game in
-- a given frame.
-- Positions given to X.toWindow, X.moveTo and X.pixelAt are world positions
-- plus X.offset (zero unless the case sets it, e.g. once it knows where its
-- entity really sits).

local X = {
    failed = false,
    reply = nil,
    scale = nil,    -- world = origin + window pixel * scale
    origin = nil,
    offset = {x = 0, y = 0},
}

local nextId = 0
local waiting = nil   -- id of the command in flight

function X.check(ok, text)
    if ok then
        WriteInfo(text)
    else
        X.failed = true
        WriteInfo("check FAILED: " .. text)
    end
end

function X.send(command)
    nextId = nextId + 1
    waiting = tostring(nextId)
    X.reply = nil
    print("E2E-X: " .. waiting .. " " .. command)
    io.stdout:flush()
end

local function replyTo(wanted)
    local f = io.open("e2e-x-replies.txt", "r")
    if not f then return nil end
    for line in f:lines() do
        local id, rest = line:match("^(%S+) (.*)$")
        if id == wanted then
            f:close()
            return rest
        end
    end
    f:close()
    return nil
end

local function poll() return replyTo(waiting) end

-- Carries out a command before it returns, so its event reaches the game in
-- the message pump of this very frame (the frame waits for the runner):
-- for a check that needs an event in a given frame, not merely in order.
-- An xdotool command should end with "getmouselocation": xdotool then
-- waits until the X server has handled what came before. Returns the
-- reply, nil when none came within 20 seconds.
local nowId = 0
function X.sendNow(command)
    nowId = nowId + 1
    local id = "now" .. nowId
    print("E2E-X: " .. id .. " " .. command)
    io.stdout:flush()
    local deadline = os.time() + 20
    while os.time() < deadline do
        local reply = replyTo(id)
        if reply then return reply end
        os.execute("sleep 0.01")
    end
    return nil
end

-- The world position of the first pointer the game knows.
function X.pointer()
    local focus = getScreenFocus(0)
    return focus and focus:getScrPosition()
end

-- Window pixel of a point (see X.offset).
function X.toWindow(x, y)
    x, y = x + X.offset.x, y + X.offset.y
    return math.floor((x - X.origin.x) / X.scale.x + 0.5), math.floor((y - X.origin.y) / X.scale.y + 0.5)
end

function X.moveTo(x, y)
    local wx, wy = X.toWindow(x, y)
    X.send(string.format("xdotool mousemove --window {window} %d %d", wx, wy))
end

-- A point in screen positions (as getScrX gives them): X.offset not added.
function X.moveToScreen(x, y)
    X.send(string.format("xdotool mousemove --window {window} %d %d",
                         math.floor((x - X.origin.x) / X.scale.x + 0.5),
                         math.floor((y - X.origin.y) / X.scale.y + 0.5)))
end

function X.pixelAt(x, y)
    local wx, wy = X.toWindow(x, y)
    X.send(string.format("pixel %d %d", wx, wy))
end

-- The red, green and blue of a pixel reply; -1 each when it is not one.
function X.rgb(reply)
    local r, g, b = (reply or ""):match("^(%d+) (%d+) (%d+)$")
    return tonumber(r) or -1, tonumber(g) or -1, tonumber(b) or -1
end

-- The steps of a click at a point (see X.offset): move there, then click.
function X.clickSteps(x, y)
    return {
        {send = function() X.moveTo(x, y) end},
        {send = function() X.send("xdotool click 1") end},
    }
end

-- A plain sprite of one colour, w x h: the looks the pixel checks read.
function X.quad(r, g, b, w, h)
    local s = CreateSpriteEntity("")
    s:setSize(w, h)
    s:setColor(r, g, b, 1)
    return s
end

-- The window is active once the mouse has its focus.
function X.focusStep()
    return {wait = function() return getScreenFocusesCount() > 0 end}
end

-- Two pointer moves a known number of window pixels apart give the scale
-- and origin between window pixels and the world. onDone (optional) runs
-- once they are known, before the "calibrated" check.
function X.calibrationSteps(onDone)
    local p1
    return {
        {send = function() X.send("xdotool mousemove --window {window} 100 100") end},
        {after = function() p1 = X.pointer() end},
        {send = function() X.send("xdotool mousemove --window {window} 300 200") end},
        {after = function()
            local p2 = X.pointer()
            X.scale = {x = (p2.x - p1.x) / 200, y = (p2.y - p1.y) / 100}
            X.origin = {x = p1.x - 100 * X.scale.x, y = p1.y - 100 * X.scale.y}
            if onDone then onDone() end
            X.check(X.scale.x > 0 and X.scale.y > 0, "calibrated")
        end},
    }
end

-- The steps of every list given, in order, in one list.
function X.join(...)
    local all = {}
    for _, list in ipairs({...}) do
        for _, step in ipairs(list) do all[#all + 1] = step end
    end
    return all
end

-- The last step's work: says the case passed unless a check failed, and ends the game.
function X.finish(passedText)
    if not X.failed then WriteInfo(passedText) end
    Application:getPlatform():exit()
end

-- Runs the steps one after the other from the frames of a ticker entity.
-- options.abortWhen (optional): checked after each step's after(); when it
-- returns true the game ends there.
function X.run(steps, options)
    options = options or {}
    local stepIndex = 1
    local pauseFrames = 0
    local function onUpdate(entity, dt)
        if pauseFrames > 0 then
            pauseFrames = pauseFrames - 1
            return
        end
        local step = steps[stepIndex]
        if not step then return end
        if waiting then
            X.reply = poll()
            if not X.reply then return end
            waiting = nil
            -- Let the event reach the game and a frame show it.
            pauseFrames = 6
            step.sent = true
            return
        end
        if step.wait and not step.wait(X.reply) then return end
        if step.frames and not step.waited then
            step.waited = true
            pauseFrames = step.frames
            return
        end
        if step.send and not step.sent then
            local ok, err = pcall(step.send)
            if not ok then
                X.check(false, "step " .. stepIndex .. ": " .. tostring(err))
                stepIndex = #steps + 1
                Application:getPlatform():exit()
            end
            return
        end
        if step.after then
            local ok, err = pcall(step.after, X.reply)
            if not ok then X.check(false, "step " .. stepIndex .. ": " .. tostring(err)) end
        end
        if options.abortWhen and options.abortWhen() then
            Application:getPlatform():exit()
            return
        end
        stepIndex = stepIndex + 1
        pauseFrames = 2
    end
    local ticker = CreateEntity()
    ticker.onUpdate:add(onUpdate)
    return ticker
end

return X
