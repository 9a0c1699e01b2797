-- Where a Lua error meets the engine's own code:
--   "leave ...": handlers that leave by error() (with the driver's mark) or
--   by os.exit, hung on what the engine's passes fire (the frame's queued
--   moves, activity, destruction, the pointer's focus, effectors, loaded
--   resources, modal closes, updates) and on what a call of the driver's
--   fires at once, inside its pcall (a rename, an activity change, a notify,
--   a console command);
--   "failing finalizer ...": tables (set with setmetatable or
--   debug.setmetatable) and engine handles (`__finalize`) whose finalizers
--   fail, made by the thousand so that the collector runs them in the middle
--   of engine calls, also around a loop of pcall(e.setName, e, name) on an
--   entity with an onRename handler; "collector ..." steps, stops and
--   restarts the collector;
--   "operators ...": every operator with an engine object (a handle of any
--   kind the pool holds, a value such as Vector2f, a class object such as
--   Entity) on the left, on the right and on both sides, inside a pcall,
--   whose outcome must be a Lua error or a value.
--
-- A handler that leaves inside a pcall of the driver's is caught there and
-- the game goes on. One in an engine pass ends the game, so it leaves only
-- as the seed's early ending (D.early): seeds 2 modulo 4 end by an error
-- in an engine pass (error(), a stack overflow or a refused memory request;
-- the main loop stops after the frame, status 1), seeds 3 modulo 4 by
-- os.exit (the status it gives) in the handler or in the handler of an
-- engine call it makes inside a coroutine, from a frame drawn in the second
-- half of the run on; before it, or in other seeds, such a handler stays
-- quiet. `--skip` with the ending's name ("exit stack overflow in a pass",
-- see EARLY) lets those seeds play to their last frame.
return function(D)

local MARK = D.MARK
local PICTURE = "Data/Textures/bands3.png"

-- --- Strict globals ------------------------------------------------------------------

-- Seeds that turn strict globals on during the run (DriverStrict.lua) do it
-- at a frame in the first third; half of them take SCR_W and SCR_H away and
-- change the screen mode, so the engine writes them again at once.
D.setups[#D.setups + 1] = function(r)
    local at = r.range(2, math.max(2, math.floor(D.frames / 3)))
    local takeAway = r.bool()
    if D.strict.plan(D.seed) == "frame" then
        D.strictAt = {frame = at, takeAway = takeAway}
        D.note("strict globals at frame " .. at)
    end
end

D.duties[#D.duties + 1] = function(r)
    local plan = D.strictAt
    if not plan or D.frame < plan.frame then return end
    D.strictAt = nil
    D.counts[D.strict.NAME] = 1
    D.strict.turnOn("frame " .. D.frame, plan.takeAway and {"SCR_W", "SCR_H"} or {})
    D.note("op " .. D.strict.NAME .. ": " .. D.strict.describe())
    if plan.takeAway then
        Application:getPlatform():getWindow():setFullscreen(r.bool())
        D.recalibrate()
    end
end

-- --- Early endings --------------------------------------------------------------------

-- The early endings by the seed modulo 4, each a family: the seed's
-- quarter picks the way in it (so seeds 2 and 3 take the first of each).
-- A handler that an engine pass runs fails (status 1) by error(), from
-- thousands of levels deep now and then, by a stack overflow or by a memory
-- request that is refused; or it calls os.exit, itself or from the handler
-- of an engine call it makes inside a coroutine.
local EARLY = {
    [2] = {"exit stack overflow in a pass", "exit error in a pass", "exit memory error in a pass"},
    [3] = {"exit os.exit in a coroutine's handler", "exit os.exit in a handler"},
}

D.setups[#D.setups + 1] = function(r)
    local half = math.floor(D.frames / 2)
    local from = r.range(half, math.max(half, D.frames - 10))
    local family = EARLY[D.seed % 4]
    local way = family and family[math.floor(D.seed / 4) % #family + 1]
    if way and D.frames >= 20 and not D.isSkipped(way) then
        D.early = {way = way, from = from}
        D.note(way .. " from frame " .. from)
    end
end

-- Whether a handler in an engine pass may end the game now (not inside one
-- of the driver's finalizers, where os.exit returns and an error stays in
-- the finalizer).
function D.mayEnd()
    return D.early ~= nil and D.ending == nil and not D.leaving and not D.inFinale
        and D.finalizing == 0 and D.frame >= D.early.from
end

-- Whether a script's pcall is on the Lua stack below the running handler
-- (the stack runs on through the engine's frames to the script that called
-- it): an error raised now stops there, and the game goes on. Without one,
-- it leaves into the engine's pass and the main loop.
local PROTECTORS = {[pcall] = true, [xpcall] = true}

local function insidePcall()
    for level = 3, 400 do
        local info = debug.getinfo(level, "f")
        if not info then return false end
        if PROTECTORS[info.func] then return true end
    end
    return true
end

-- os.exit's arguments and the status each gives.
local EXITS = {{{}, 0}, {{0}, 0}, {{true}, 0}, {{false}, 1}, {{3}, 3}, {{7, true}, 7}}

-- A handler that leaves, at most three times: inside a pcall by error() (or,
-- as the seed's early ending, by os.exit); in an engine pass only as the
-- seed's early ending; quiet once the game is ending.
function D.leaver(label, r)
    local hr = D.rng(r.next())
    local left = 0
    return function()
        if D.ending or D.leaving or D.inFinale or left >= 3 then return end
        local inCall = insidePcall()
        local early = D.mayEnd() and D.early.way or nil
        local where = inCall and " (in a call)" or " (in a pass)"
        local indent = string.rep("  ", (D.depth or 0) + 1)
        if early == "exit os.exit in a handler" and (not inCall or hr.chance(0.5)) then
            left = left + 1
            local exit = hr.pick(EXITS)
            D.askEnding("exit os.exit in " .. label .. where, exit[2])
            os.exit(table.unpack(exit[1]))
            D.wrong("os.exit returned in " .. label .. where)
            return
        end
        if early == "exit os.exit in a coroutine's handler" and (not inCall or hr.chance(0.5)) then
            left = left + 1
            D.exitInCoroutine(hr, label .. where, hr.pick(EXITS))
            return
        end
        if inCall then
            left = left + 1
            D.note(indent .. "leaves by error: " .. label .. where)
            error(MARK .. ": " .. label .. " leaves by error()" .. where)
        elseif early and early:find(" in a pass", 1, true) then
            left = left + 1
            D.failInPass(hr, early, label)
        end
    end
end

-- A handler of an engine pass fails as the seed's early ending asks: the
-- runner then wants the row of that error (a stack overflow's, a refused
-- memory request's) after the ending.
function D.failInPass(hr, way, label)
    if way == "exit stack overflow in a pass" then
        D.mayShow("stack overflow")
        D.askEnding(way .. ": " .. label, 1)
        D.overflow(hr)
    elseif way == "exit memory error in a pass" then
        D.mayShow("not enough memory")
        D.askEnding(way .. ": " .. label, 1)
        D.refusedRequest()
    else
        D.askEnding(way .. ": " .. label, 1)
        local message = MARK .. ": " .. label .. " leaves an engine pass by error()"
        local how = hr.int(5)
        if how <= 2 then
            D.deepError(hr, message)
        elseif how == 3 then
            -- Raised by a collector step, from a __gc no guard sees.
            D.lateError(hr, message)
        end
        error(message)
    end
    D.wrong(way .. ": the handler went on")
end

-- os.exit with the arguments and status `exit`, from the handler of an
-- engine call made inside a coroutine: the game ends with that status,
-- silently, whoever resumed the coroutine.
function D.exitInCoroutine(hr, label, exit)
    local e = CreateEntity()
    local fire = hr.pick(D.FIRES)
    local armed = true
    e[fire[1]]:add(function()
        if not armed then return end
        armed = false
        D.askEnding("exit os.exit in a coroutine's handler: " .. label, exit[2])
        os.exit(table.unpack(exit[1]))
        D.wrong("os.exit returned in a coroutine's handler")
    end)
    local body = function() fire[2](e, hr) end
    D.note("    a coroutine fires " .. fire[1])
    if hr.bool() then
        coroutine.resume(coroutine.create(body))
    else
        coroutine.wrap(body)()
    end
end

-- Hangs a leaving handler on the notification `event` of a handle.
local function arm(h, event, label, r)
    local connection = h[event]:add(D.leaver(event .. " of " .. label, r))
    D.keep("connection", connection, "leaving " .. event)
    return connection
end

local function leave(name, weight, fn, opts)
    D.op("leave " .. name, weight, fn, opts)
end

-- A new quad in view in the game layer.
local function quad(r)
    local s = D.quad(r)
    s:setPosition(Vector2f(r.real(150, 850), r.real(120, 600)))
    s:attachTo(getGameRoot())
    return D.add(s, "sprite", "leave")
end

local function someEntity(r)
    if not D.full() and r.chance(0.4) then return quad(r) end
    return D.target(r, "entity")
end

leave("activity", 2, function(r)
    local rec = someEntity(r)
    arm(rec.h, "onChangeActivity", D.desc(rec), r)
    local what = r.int(3)
    D.note("    " .. D.desc(rec) .. " " .. what)
    if what == 1 then
        rec.h:setActive(not rec.h:isActive())
    elseif what == 2 then
        -- Moved under an inactive parent: the move waits for the frame's end.
        local parent = CreateEntity()
        parent:attachTo(getGameRoot())
        parent:setActive(false)
        D.add(parent, "entity", "inactive parent")
        rec.h:attachTo(parent)
    end
end)

leave("rename", 1, function(r)
    local rec = someEntity(r)
    arm(rec.h, "onRename", D.desc(rec), r)
    rec.h:setName("leaving " .. r.int(9))
end)

leave("destruction", 2, function(r)
    local rec = someEntity(r)
    arm(rec.h, "onDestroy", D.desc(rec), r)
    if r.chance(0.2) then arm(rec.h, "onFocusOut", D.desc(rec), r) end
    if r.chance(0.7) then
        D.note("    destroys " .. D.desc(rec))
        rec.h:destroy()
    end
end)

leave("modal close", 1, function(r)
    local w = CreateModalWindow()
    local rec = D.add(w, "window", "leave")
    arm(w, "onModalFocusGain", D.desc(rec), r)
    if r.bool() then
        local f = createTextFieldEntity()
        f:attachTo(w)
        w:registerControl(f)
        w:switchControlFocus(f, nil)
        arm(f, "onEditingFinished", D.desc(D.add(f, "textfield", "leave")), r)
    end
    if r.chance(0.6) then w:destroy() end
end)

leave("effector", 2, function(r)
    local rec = someEntity(r)
    local fx = CreateAnimationEffector()
    fx:setKey(1, 0, 0)
    fx:setKey(1, r.real(0, 0.3), r.real(1, 100))
    if r.chance(0.4) then fx:setLifeTime(0, r.real(0, 0.3)) end
    local eff = D.addEffector(fx, "animation")
    arm(fx, r.pick({"onFinish", "onStart", "onLifeTimeEnd", "onLifeTimeStart"}), D.desc(eff), r)
    fx:attachTo(rec.h)
    fx:play()
    if r.chance(0.3) then fx:setToFinish() end
end)

leave("loaded", 1, function(r)
    if r.bool() then
        arm({onLoad = getLastResourceLoadedNotification()}, "onLoad", "the last resource loaded", r)
    else
        arm({onEmpty = getLoadingQueueIsEmptyNotification()}, "onEmpty", "the loading queue", r)
    end
    local s = CreateSpriteEntity(PICTURE)
    s:attachTo(getGameRoot())
    D.add(s, "picture", "leave loaded")
end)

leave("update", 1, function(r)
    local rec = someEntity(r)
    arm(rec.h, "onUpdate", D.desc(rec), r)
end)

leave("focus", 2, function(r)
    local rec = D.target(r, "rendered")
    for _ = 1, r.range(1, 2) do
        arm(rec.h, r.pick({"onFocusIn", "onFocusOut", "onClickBegin", "onClickEnd", "onDragFocusIn"}),
            D.desc(rec), r)
    end
end)

-- The pointed entity hears its focus leave when the frame's queued moves
-- take one of its ancestors elsewhere.
leave("queued move", 2, function(r)
    local focus = D.need(getScreenFocus(0))
    local pointed = D.need(focus:getPointedResponder())
    local rec = D.adopt(pointed, "pointed")
    arm(pointed, "onFocusOut", D.desc(rec), r)
    if r.bool() then arm(pointed, "onFocusIn", D.desc(rec), r) end
    local ups = {}
    local p = pointed:getParent()
    while p and #ups < 8 do
        ups[#ups + 1] = p
        p = p:getParent()
    end
    local moved = #ups > 0 and r.pick(ups) or pointed
    D.note("    " .. D.desc(rec) .. ", moves an ancestor of " .. #ups)
    moved:attachTo(r.chance(0.5) and D.target(r, "entity").h or getGameRoot())
end)

leave("notify", 1, function(r)
    local rec = D.target(r, "entity")
    local event = r.pick({"onClickBegin", "onUpdate", "onRename", "onChangeVisibility"})
    arm(rec.h, event, D.desc(rec), r)
    local n = rec.h[event]
    if event == "onClickBegin" then n:notify(rec.h, D.focus(r))
    elseif event == "onUpdate" then n:notify(rec.h, 0.01)
    elseif event == "onRename" then n:notify(rec.h, "old", "new")
    else n:notify(r.bool()) end
end)

-- A console command whose function leaves, and one that names a function
-- that does not exist (the engine's "Lua error" row then names it, and so
-- carries the mark); the console runs them inside the driver's call. The
-- console catches what its commands raise, so a line typed in (the history
-- holds these) must not make the run's ending: the function leaves only
-- inside a call.
local consoleLeaver = nil

function driverConsoleCommand()
    if consoleLeaver and insidePcall() then consoleLeaver() end
end

leave("console command", 1, function(r)
    consoleLeaver = D.leaver("the console command", r)
    for name, action in pairs({driver_leave = "driverConsoleCommand", driver_missing = MARK .. "_missing"}) do
        if not Console:getCommand(name) then
            local command = Console:registerCommand(name)
            if command then command:setAction(action) end
        end
    end
    Console:runCommand(r.bool() and "driver_leave" or "driver_missing")
end)

-- From the seed's early ending on, a few frames apart until the game ends,
-- a leaving handler that an engine pass surely runs: a destruction at the
-- frame's end, an update, an effector's end, a dialog closed.
D.duties[#D.duties + 1] = function(r)
    if not D.mayEnd() or (D.frame - D.early.from) % 4 ~= 0 then return end
    local what = r.int(4)
    D.note("    arms the ending " .. what)
    local e = CreateSpriteEntity("")
    e:attachTo(getGameRoot())
    local rec = D.add(e, "sprite", "ending")
    if what == 1 then
        arm(e, "onDestroy", D.desc(rec), r)
        e:destroy()
    elseif what == 2 then
        arm(e, "onUpdate", D.desc(rec), r)
    elseif what == 3 then
        local fx = CreateAnimationEffector()
        fx:setKey(1, 0, 0)
        fx:setKey(1, 0.05, 10)
        arm(fx, "onFinish", "the ending's effector", r)
        fx:attachTo(e)
        fx:play()
    else
        local w = CreateModalWindow()
        arm(w, "onModalFocusGain", D.desc(D.add(w, "window", "ending")), r)
        w:destroy()
    end
end

-- --- Failing finalizers --------------------------------------------------------------

local failed = 0

-- A table whose finalizer fails, dropped at once; now and then its
-- finalizer runs a driver operation or a game's cleanup call first.
local function failing(r, label, busy)
    local mt = {__gc = function()
        failed = failed + 1
        D.finalizerRuns = D.finalizerRuns + 1
        if busy then D.runFinalizing(busy, "failing gc " .. failed .. ":") end
        error(D.FINALIZER_MARK .. ": the finalizer of " .. label .. " fails")
    end}
    if r.bool() then setmetatable({}, mt) else debug.setmetatable({}, mt) end
end

local function failingMany(r, label)
    local count = r.chance(0.3) and r.range(1000, 2500) or r.range(50, 600)
    for i = 1, count do
        failing(r, label .. " " .. i, (i % 200 == 0) and D.rng(r.next()) or nil)
    end
    D.note("    " .. count .. " failing finalizers")
end

D.op("failing finalizers", 2, function(r)
    failingMany(r, "a table")
    -- Engine calls that make garbage of their own, so the collector's steps
    -- (and the finalizers) run inside them.
    for i = 1, r.range(20, 150) do
        local e = CreateEntity()
        e:setName("gc " .. i)
        e:attachTo(getGameRoot())
        e:getChilds()
        getGameRoot():getEntityNamed("gc " .. i)
        e:destroy()
    end
end)

D.op("failing finalizers in a rename loop", 1, function(r)
    local rec = someEntity(r)
    D.listen(rec, "onRename", 0.05, r)
    -- A leaving handler too, unless those are left out.
    local leaving = r.chance(0.3)
    if leaving and not D.isSkipped("leave rename") then arm(rec.h, "onRename", D.desc(rec), r) end
    failingMany(r, "a table")
    local e = rec.h
    for i = 1, r.range(200, 2000) do pcall(e.setName, e, "name " .. i) end
end)

-- luabind calls a handle's __finalize (a field a script sets on it) when
-- the handle is collected. Lua finalizes the last made first: the handles
-- come after the tables, so their finalizers run before the tables' do.
D.op("failing finalizer on a handle", 1, function(r)
    local rec = D.target(r, "entity")
    failingMany(r, "a table beside handles")
    local handles = {rec.h:getParent(), rec.h, Vector2f(1, 2)}
    local kids = rec.h:getChilds()
    if kids:size() > 0 then handles[#handles + 1] = kids:get(0) end
    for i, h in ipairs(handles) do
        if i ~= 2 or r.chance(0.3) then
            local label = D.desc(rec) .. " handle " .. i
            h.__finalize = function() error(D.FINALIZER_MARK .. ": the __finalize of " .. label .. " fails") end
        end
    end
end)

D.op("collector step", 2, function(r)
    collectgarbage("step", r.range(0, 400))
end)

-- Stopped for a few frames (or for the rest of the operation): finalizers
-- wait, os.exit inside a handler returns instead of leaving the script.
D.op("collector stop", 1, function(r)
    collectgarbage("stop")
    if r.chance(0.4) then
        if not D.isSkipped("failing finalizers") then failingMany(r, "a table while stopped") end
        collectgarbage("restart")
    else
        D.gcRestartAt = D.frame + r.range(1, 5)
        D.note("    restarts at frame " .. D.gcRestartAt)
    end
end)

D.duties[#D.duties + 1] = function()
    if D.gcRestartAt and D.frame >= D.gcRestartAt then
        D.gcRestartAt = nil
        D.note("    collector restarted")
        collectgarbage("restart")
    end
end

D.finales[#D.finales + 1] = {name = "collector restart", fn = function()
    D.gcRestartAt = nil
    collectgarbage("restart")
end}

-- --- Operators --------------------------------------------------------------------------

local BINARY = {
    {"..", function(a, b) return a .. b end}, {"<", function(a, b) return a < b end},
    {"<=", function(a, b) return a <= b end}, {">", function(a, b) return a > b end},
    {">=", function(a, b) return a >= b end}, {"%", function(a, b) return a % b end},
    {"^", function(a, b) return a ^ b end}, {"+", function(a, b) return a + b end},
    {"-", function(a, b) return a - b end}, {"*", function(a, b) return a * b end},
    {"/", function(a, b) return a / b end}, {"==", function(a, b) return a == b end},
    {"~=", function(a, b) return a ~= b end},
}
local UNARY = {{"-", function(a) return -a end}, {"#", function(a) return #a end}}

local PLAIN = {1, 0, -2.5, "name: ", "", true, false, {}, print}

-- Every operator with `object` on the left, on the right and with `other`
-- on both sides; each outcome is an error or a value, counted in the trail.
local function apply(r, object, other, label)
    local values, errors = 0, 0
    local function try(fn, a, b)
        local ok = pcall(fn, a, b)
        if ok then values = values + 1 else errors = errors + 1 end
    end
    local plain = r.pick(PLAIN)
    if r.chance(0.15) then plain = nil end
    D.note("    " .. label .. " with " .. type(plain) .. " and " .. type(other))
    for _, op in ipairs(BINARY) do
        D.note("      " .. op[1])
        try(op[2], plain, object)
        try(op[2], object, plain)
        try(op[2], object, other)
        try(op[2], other, object)
    end
    for _, op in ipairs(UNARY) do
        D.note("      unary " .. op[1])
        try(op[2], object)
    end
    D.note("    " .. values .. " values, " .. errors .. " errors")
end

-- Handles of every kind the pool holds (living or dead), effectors and
-- whatever the driver keeps (lists, notifications, connections, focuses,
-- surfaces, textures, players and their states).
local function someHandle(r)
    local what = r.int(3)
    if what == 1 then
        local rec = D.pick(r, "entity")
        return rec and rec.h, rec and D.desc(rec)
    elseif what == 2 and #D.effs > 0 then
        local rec = r.pick(D.effs)
        return rec.h, D.desc(rec)
    end
    local kinds = {}
    for kind, list in pairs(D.kept) do
        if #list > 0 then kinds[#kinds + 1] = kind end
    end
    table.sort(kinds)
    local kind = r.pick(kinds)
    if not kind then return nil end
    local kept = r.pick(D.kept[kind])
    return kept.v, kind .. " " .. kept.id
end

local VALUES = {
    function(r) return Vector2f(r.real(-5, 5), r.real(-5, 5)) end,
    function(r) return Vector3(r.real(-5, 5), 1, 2) end,
    function(r) return Colorf(r.real(0, 1), 0, 0, 1) end,
    function(r) return Rectanglef(r.range(1, 9), r.range(1, 9)) end,
    function() return vector_Vector2f() end,
}

local CLASSES = {"Entity", "SpriteEntity", "RenderedObject", "ButtonEntity", "WindowEntity", "Vector2f",
                 "Vector3", "Colorf", "Rectanglef", "Effector", "AnimationEffector", "CursorEntity",
                 "ScreenFocus", "Notification_Void", "Texture", "Profile", "vector_entity",
                 "Application", "Console", "AudioManager", "ProfilesManager", "StringManager"}

-- DriverInternals.lua reaches into the same values.
D.someHandle = someHandle
D.engineValues = VALUES
D.engineClasses = CLASSES

D.op("operators on handles", 2, function(r)
    local h, label = someHandle(r)
    local other = someHandle(r)
    if h == nil then error(D.SKIP) end
    apply(r, h, other, label)
end)

D.op("operators on values", 1, function(r)
    local index = r.int(#VALUES)
    local other = r.chance(0.5) and r.pick(VALUES)(r) or someHandle(r)
    apply(r, VALUES[index](r), other, "value " .. index)
end)

D.op("operators on classes", 1, function(r)
    local name = r.pick(CLASSES)
    -- rawget: under strict globals a missing name is an error too.
    local class = rawget(_G, name)
    if class == nil then error(D.SKIP) end
    local other = r.chance(0.5) and rawget(_G, r.pick(CLASSES)) or someHandle(r)
    apply(r, class, other, name)
end)

end
