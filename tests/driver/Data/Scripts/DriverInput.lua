-- The real pointer and keys: the runner's X driver carries out xdotool
-- commands the script prints ("E2E-X: <id> <command>") and answers in
-- e2e-x-replies.txt. Each command is waited for inside the frame that sends
-- it, so its event reaches the game in the next frame's message pump and a
-- seed replays its input in the same frames. Screen focuses, drags, cursors
-- and touches are driven here too.
return function(D)

local replies = "e2e-x-replies.txt"
local replyOffset = 0
local received = {}
local nextId = 0

local function readReplies()
    local f = io.open(replies, "r")
    if not f then return end
    f:seek("set", replyOffset)
    for line in f:lines() do
        local id, rest = line:match("^(%S+) (.*)$")
        if id then received[id] = rest end
    end
    replyOffset = f:seek("end")
    f:close()
end

-- Sends one command and waits for its answer; nil when none came (the X
-- link is then given up, and the run goes on without it).
function D.x(command)
    if D.pointerLost then return nil end
    nextId = nextId + 1
    local id = "d" .. nextId
    print("E2E-X: " .. id .. " " .. command)
    io.stdout:flush()
    local deadline = os.time() + 15
    while os.time() <= deadline do
        readReplies()
        local reply = received[id]
        if reply then
            received[id] = nil
            return reply
        end
        os.execute("sleep 0.005")
    end
    D.pointerLost = true
    D.pointerReady = false
    D.say("the X driver did not answer: the run goes on without the pointer")
    return nil
end

-- Root-window pixels to world points: two moves a known distance apart.
local calibration = nil

function D.toScreen(world)
    local c = calibration
    return math.floor((world.x - c.ox) / c.sx + 0.5), math.floor((world.y - c.oy) / c.sy + 0.5)
end

local function moveCommand(px, py)
    return string.format("xdotool mousemove %d %d getmouselocation", px, py)
end

local calibrating = {stage = 0, waited = 0}

-- Runs before each frame's operations until the pointer is known: waits for
-- the mouse's screen focus (the window active), then moves the pointer to
-- three points, each time waiting for the focus to follow (the first move
-- after the window appears can be lost), and checks the third against the
-- mapping the first two give.
local POINTS = {{300, 250}, {500, 400}, {420, 330}}

local function position()
    local focus = getScreenFocus(0)
    return focus and focus:getScrPosition()
end

D.beforeFrame = function()
    if not D.wantPointer or D.pointerReady or D.pointerLost or calibrating.stage < 0 then
        return false
    end
    local c = calibrating
    c.waited = c.waited + 1
    if c.waited > 300 then
        D.say("the pointer could not be calibrated: the run goes on without it")
        D.note("pointer not calibrated")
        c.stage = -1
        return false
    end
    local ok, err = pcall(function()
        local now = position()
        if not now then return end
        if c.stage == 0 then
            c.seen = {}
            c.stage, c.last, c.at = 1, now, D.frame
            D.x(moveCommand(POINTS[1][1], POINTS[1][2]))
            return
        end
        local moved = now.x ~= c.last.x or now.y ~= c.last.y
        if not moved then
            -- Sent again when the focus has not followed for a while.
            if D.frame - c.at >= 10 then
                c.at = D.frame
                D.x(moveCommand(POINTS[c.stage][1], POINTS[c.stage][2]))
            end
            return
        end
        c.seen[c.stage] = now
        c.last = now
        if c.stage < 3 then
            c.stage, c.at = c.stage + 1, D.frame
            D.x(moveCommand(POINTS[c.stage][1], POINTS[c.stage][2]))
            return
        end
        local p1, p2 = c.seen[1], c.seen[2]
        local sx = (p2.x - p1.x) / (POINTS[2][1] - POINTS[1][1])
        local sy = (p2.y - p1.y) / (POINTS[2][2] - POINTS[1][2])
        local guess = {ox = p1.x - POINTS[1][1] * sx, oy = p1.y - POINTS[1][2] * sy, sx = sx, sy = sy}
        local ex, ey = guess.ox + POINTS[3][1] * sx, guess.oy + POINTS[3][2] * sy
        if sx > 0 and sy > 0 and math.abs(ex - now.x) < 2 and math.abs(ey - now.y) < 2 then
            calibration = guess
            D.pointerReady = true
            c.once = true
            D.note(string.format("pointer calibrated: scale %.3f %.3f origin %.1f %.1f",
                                 sx, sy, guess.ox, guess.oy))
        else
            c.stage = 0   -- the focus followed late: again
        end
    end)
    if not ok then
        D.say("pointer calibration failed (" .. tostring(err) .. "): the run goes on without it")
        c.stage = -1
        return false
    end
    -- The first calibration holds the operations back; a later one (after a
    -- change of screen mode) lets them go on without the pointer meanwhile.
    return not c.once
end

-- A new window (after a change of screen mode) may sit elsewhere on the
-- X screen: the pointer is calibrated again.
function D.recalibrate()
    if not D.pointerReady or D.touching then return end
    D.pointerReady = false
    calibrating.stage, calibrating.waited = 0, 0
end

D.op("screen mode", 0.4, function(r)
    local window = Application:getPlatform():getWindow()
    local what = r.int(3)
    D.note("    " .. what)
    if what == 1 then window:setFullscreen(r.bool())
    elseif what == 2 then window:setWidescreen(r.bool())
    else Console:runCommand("reload_context") end
    D.recalibrate()
end, {frameOnly = true})

-- Where to point: an entity's place on the screen, or anywhere.
local function aim(r)
    if r.chance(0.75) then
        local rec = D.pick(r, "rendered")
        if rec then
            local ok, p = pcall(function() return rec.h:getScrPosition() end)
            if ok and p then
                D.note("    at " .. D.desc(rec))
                return Vector2f(p.x + r.real(-8, 8), p.y + r.real(-8, 8))
            end
        end
    end
    return D.point(r)
end

local function moveTo(r)
    local px, py = D.toScreen(aim(r))
    px = math.max(0, math.min(1919, px))
    py = math.max(0, math.min(1079, py))
    D.note(string.format("    pointer %d %d", px, py))
    D.x(moveCommand(px, py))
end

D.op("pointer move", 8, moveTo, {frameOnly = true, pointer = true})

D.op("pointer press", 3, function(r)
    if r.chance(0.6) then moveTo(r) end
    D.x("xdotool mousedown 1 getmouselocation")
    D.buttonDown = true
end, {frameOnly = true, pointer = true})

D.op("pointer release", 3, function(r)
    if r.chance(0.5) then moveTo(r) end
    D.x("xdotool mouseup 1 getmouselocation")
    D.buttonDown = false
end, {frameOnly = true, pointer = true})

D.op("pointer click", 4, function(r)
    moveTo(r)
    D.x(r.chance(0.8) and "xdotool click 1 getmouselocation" or "xdotool click 3 getmouselocation")
end, {frameOnly = true, pointer = true})

D.op("pointer wheel", 1, function(r)
    D.x(r.bool() and "xdotool click 4 getmouselocation" or "xdotool click 5 getmouselocation")
end, {frameOnly = true, pointer = true})

-- Keys that reach text fields, windows' Tab order, hotkeys, the console
-- (grave) and the inspector (Escape closes it).
local KEYS = {"Tab", "shift+Tab", "Return", "Escape", "BackSpace", "Delete", "Left", "Right",
              "shift+Left", "shift+Right", "Home", "End", "Up", "Down", "a", "b", "z", "1",
              "space", "minus", "ctrl+c", "ctrl+v", "ctrl+x", "ctrl+a", "grave", "Escape"}

D.op("key", 5, function(r)
    local key = r.pick(KEYS)
    D.note("    key " .. key)
    D.x("xdotool key " .. key .. " getmouselocation")
end, {frameOnly = true, pointer = true})

D.op("type", 1, function(r)
    D.x("xdotool type --delay 0 ab1 getmouselocation")
end, {frameOnly = true, pointer = true})

-- --- Screen focuses and drags --------------------------------------------------

D.op("keep focus", 2, function(r)
    local focus = D.need(D.focus(r))
    D.keep("focus", focus)
    if r.chance(0.5) then D.keep("focus", getHandledScreenFocus()) end
end)

D.op("start drag", 4, function(r)
    local focus = D.need(D.focus(r))
    local rec = D.target(r, "entity")
    D.note("    drag " .. D.desc(rec))
    if r.chance(0.3) then focus:setDragFocusingPassed(r.bool()) end
    if r.chance(0.3) then focus:setDragClickingPassed(r.bool()) end
    if r.chance(0.3) then focus:startStickyDrag(rec.h) else focus:startDrag(rec.h) end
end)

D.op("finish drag", 2, function(r)
    D.need(D.focus(r)):finishDrag()
end)

D.op("abort drags", 1, function() abortDrags() end)

D.op("keep drag responder", 2, function(r)
    local focus = D.need(D.focus(r))
    D.adopt(focus:getDragResponder(), "drag responder")
    D.adopt(focus:getPointedResponder(), "pointed responder")
end)

D.op("focus hot spot", 1, function(r)
    D.need(D.focus(r)):setHotSpotXY(r.real(-20, 20), r.real(-20, 20))
end)

D.op("kept focus", 2, function(r)
    local kept = D.need(D.kept1(r, "focus"))
    local focus = kept.v
    local what = r.int(5)
    D.note("    kept focus " .. kept.id .. " use " .. what)
    if what == 1 then D.adopt(focus:getDragResponder(), "kept focus drag")
    elseif what == 2 then D.adopt(focus:getPointedResponder(), "kept focus pointed")
    elseif what == 3 then focus:finishDrag()
    elseif what == 4 then focus:startDrag(D.target(r, "entity").h)
    else focus:getScrPosition() end
end)

D.op("hit test", 2, function(r)
    D.adopt(findResponderAtScrPos(D.point(r)), "hit test")
end)

D.op("cancel screen focuses", 1, function() cancelScreenFocuses() end)

D.op("multi touch", 1, function(r) setMultiTouchEnabled(r.chance(0.7)) end)

D.op("responder flags", 4, function(r)
    local rec = D.target(r, "entity")
    local h = rec.h
    local what = r.int(7)
    D.note("    " .. D.desc(rec) .. " flag " .. what)
    if what == 1 then h:setRespondable(r.chance(0.7))
    elseif what == 2 then h:setHandlingChildEvents(r.bool())
    elseif what == 3 then h:setSendEventsToParent(r.bool())
    elseif what == 4 then h:setShouldHoldFocus(r.bool())
    elseif what == 5 then h:setMultiTouchable(r.bool())
    elseif what == 6 then h:setCursorOverName(r.pick({"CursorActive", "DriverState", "CursorDefault", ""}))
    else h:discardEvent() end
end)

-- --- Cursors -----------------------------------------------------------------------

local CURSOR_STATES = {"CursorDefault", "CursorActive", "DriverState"}

D.op("cursor look", 3, function(r)
    local rec = D.target(r, "cursor")
    local sprite = D.pick(r, "sprite")
    local state = r.pick(CURSOR_STATES)
    D.note("    " .. D.desc(rec) .. " " .. state .. " <- " .. D.desc(sprite))
    rec.h:setSpriteCursor(state, sprite and sprite.h or nil)
end)

D.op("cursor state", 3, function(r)
    local rec = D.target(r, "cursor")
    local h = rec.h
    local what = r.int(6)
    D.note("    " .. D.desc(rec) .. " " .. what)
    if what == 1 then h:set(r.pick(CURSOR_STATES))
    elseif what == 2 then h:removeCursor(r.pick(CURSOR_STATES))
    elseif what == 3 then h:lock()
    elseif what == 4 then h:unlock()
    elseif what == 5 then h:setVisibleSystemCursor(r.bool())
    else h:getCurrentStateName() end
end)

D.op("keep cursor", 1, function(r)
    local ok, cursor = pcall(GetCursorEntity)
    if ok and cursor then D.addEngine(cursor, "cursor", "GetCursorEntity") end
    local handled = getHandledCursor()
    if handled then D.add(handled, "cursor", "getHandledCursor") end
end)

-- Every new cursor (the touch cursors, once touches are simulated) gets a
-- handler of its own, which may take the cursor apart at once.
D.setups[#D.setups + 1] = function(r)
    local p = r.real(0.3, 0.9)
    getOnCursorInit():add(D.handlerWith(function(hr, cursor)
        local rec = D.add(cursor, "touchcursor", "cursor init")
        if rec and hr.chance(0.5) then D.hook(rec, hr, 1) end
        return rec
    end, "onCursorInit", p, r))
end

-- Some seeds simulate touches from a frame on: presses begin touches, each
-- with a cursor of its own.
D.setups[#D.setups + 1] = function(r)
    if r.chance(0.35) then
        D.touchFrame = r.range(20, math.max(21, D.frames - 20))
        D.note("touches simulated from frame " .. D.touchFrame)
    end
end

D.op("simulate touch", 2, function()
    if not D.touchFrame or D.frame < D.touchFrame or D.touching then error(D.SKIP) end
    D.touching = true
    Console:runCommand("simulate_touch")
end, {frameOnly = true})

end
