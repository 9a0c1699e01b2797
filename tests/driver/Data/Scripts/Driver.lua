-- The random driver's core: a seeded generator, the pools of what the script
-- made and kept, the trail of operations, the handlers it hangs on
-- everything, and the frame loop that plays random operations until the
-- last frame, where it arms what runs at exit and leaves through the
-- engine's own exit path (or, in some seeds, a handler leaves earlier).
--
-- Settings (environment): see DriverSettings.lua.
--
-- The frame operations draw from one generator, so a seed plays the same
-- operations in the same frames; each handler draws from a generator of its
-- own, seeded when it was connected, so a handler that fires a frame later
-- (frame times come from the clock) does not shift the rest of the run.
-- Every call runs under pcall: a refused handle or call is expected, and
-- only a crash, a sanitizer report, an assertion, a stray Lua error or a
-- freeze fails the run.

local settings = dofile("Data/Scripts/DriverSettings.lua")
local strict = dofile("Data/Scripts/DriverStrict.lua")

local D = {}

D.seed = settings.seed
D.frames = settings.frames
D.opsPerFrame = settings.opsPerFrame
D.wantPointer = settings.wantPointer
D.trailPath = settings.trailPath
D.isSkipped = settings.isSkipped
D.MARK = settings.MARK
D.FINALIZER_MARK = settings.FINALIZER_MARK
D.strict = strict

-- Handler operations a frame may run (a handler that makes what fires
-- handlers could otherwise grow without end); the exit gets a budget of its
-- own, since everything still alive hears its teardown then.
D.HANDLER_BUDGET = 24
D.EXIT_BUDGET = 400
D.POOL_CAP = 140

-- --- Generator ----------------------------------------------------------------

-- Park and Miller's minimal standard generator: the products stay below
-- 2^53, so plain Lua numbers hold them exactly and any seed replays alike.
local MODULUS = 2147483647

function D.rng(seed)
    local s = math.floor(math.abs(seed)) % (MODULUS - 1)
    s = (s * 69069 + 12345) % (MODULUS - 1) + 1
    local r = {}
    function r.next()
        s = (s * 48271) % MODULUS
        return s
    end
    for _ = 1, 8 do r.next() end
    function r.int(n) return r.next() % n + 1 end
    function r.range(a, b) return a + r.next() % (b - a + 1) end
    function r.real(a, b) return a + (b - a) * (r.next() / MODULUS) end
    function r.chance(p) return r.next() / MODULUS < p end
    function r.bool() return r.next() % 2 == 0 end
    function r.pick(list)
        if #list == 0 then return nil end
        return list[r.next() % #list + 1]
    end
    return r
end

D.R = D.rng(D.seed)

-- --- Trail ----------------------------------------------------------------------

-- One line an operation, flushed before the operation runs, so the trail of
-- a run that crashes ends with the operation that crashed it.
local trail = io.open(D.trailPath, "w")
D.lines = 0

function D.note(text)
    D.lines = D.lines + 1
    if trail then
        pcall(function()
            trail:write(text, "\n")
            trail:flush()
        end)
    end
end

function D.say(text)
    print("DRIVER: " .. text)
    io.stdout:flush()
end

-- Errors Lua raises itself ("stack overflow", "not enough memory", a yield
-- out of a handler) cannot carry the driver's mark: the driver announces
-- each text before the first operation that may make an engine row of it,
-- and the runner accepts an unmarked "Lua error" row only with a text
-- announced before it.
local announced = {}

function D.mayShow(text)
    if announced[text] then return end
    announced[text] = true
    D.say("MAY SHOW " .. text)
end

-- An error whose row the engine must write (a finalizer's, a handler's at
-- exit): the runner wants a "Lua error" row with `text` after this line, and
-- before the line D.expectedRow writes, if it comes.
function D.expectRow(text)
    D.mayShow(text)
    D.say("EXPECT ROW " .. text)
end

function D.expectedRow() D.say("EXPECTED ROW") end

-- An outcome the engine must not give (a handler's error lost or changed on
-- its way to the caller, a report that took too long): fails the run.
function D.wrong(text)
    D.note("    wrong: " .. text)
    D.say("wrong outcome: " .. text)
end

-- Seconds an error's report may take, however deep the stack it left (a
-- stack overflow's included): far above what a linear report needs in
-- either build.
D.SLOW = 20

-- How many of the driver's finalizers have run (the failing ones and those
-- that run operations).
D.finalizerRuns = 0
-- What a measured call's time is taken from: D.inTime's `started`.
function D.clock() return {time = os.time(), runs = D.finalizerRuns} end
-- A collector step inside a measured call runs whatever the driver left
-- pending (thousands of failing finalizers, some running operations), each
-- with its own row: each that ran adds this much to the time allowed.
D.PER_FINALIZER = 0.02

function D.inTime(label, started)
    local seconds = os.time() - started.time
    local runs = D.finalizerRuns - started.runs
    if seconds > D.SLOW + runs * D.PER_FINALIZER then
        D.wrong(label .. " took " .. seconds .. " s (" .. runs .. " of the driver's finalizers ran meanwhile)")
    end
end

-- --- Pools ----------------------------------------------------------------------

-- What each kind of record can be asked to do.
local CAPS = {
    entity = {},
    rendered = {"rendered"},
    sprite = {"rendered", "sprite"},
    picture = {"rendered", "sprite"},
    ninepatch = {"rendered", "sprite"},
    text = {"rendered", "text"},
    particle = {"rendered", "sprite", "particle"},
    zoom = {"rendered", "sprite", "zoom"},
    rtt = {"rendered", "sprite", "rtt"},
    container = {"rendered", "container"},
    sequence = {"rendered", "sprite", "element", "sequence"},
    element = {"rendered", "sprite", "element"},
    video = {"rendered", "sprite", "video"},
    track = {"track"},
    sfx = {"sfx"},
    button = {"rendered", "control", "button"},
    checkbox = {"rendered", "control", "checkbox"},
    slider = {"rendered", "control", "slider"},
    scroll = {"rendered", "control", "scroll"},
    textfield = {"rendered", "control", "textfield"},
    window = {"rendered", "control", "window"},
    layer = {"rendered", "control", "layer"},
    console = {"rendered", "control", "console"},
    cursor = {"rendered", "cursor"},
    touchcursor = {"rendered", "cursor", "touchcursor"},
    credits = {"rendered", "credits"},
    e3d = {"e3d"},
    obj3d = {"e3d", "obj3d"},
    light = {"e3d", "light"},
    camera = {"e3d", "camera"},
}

D.ents = {}       -- entities the driver made or took from a getter
D.engine = {}     -- the engine's own entities (layers, grave, cursor, console)
D.effs = {}       -- effectors
D.kept = {}       -- other values kept across frames, by kind
D.nextId = 0

local function capsOf(kind)
    local set = {entity = true}
    for _, cap in ipairs(CAPS[kind] or {}) do set[cap] = true end
    set[kind] = true
    return set
end

local function newRecord(h, kind, how)
    D.nextId = D.nextId + 1
    return {h = h, kind = kind, id = D.nextId, caps = capsOf(kind), how = how}
end

function D.desc(rec)
    if not rec then return "nil" end
    return "#" .. rec.id .. " " .. rec.kind
end

-- A record for an entity the driver made (or was handed); nil stays nil.
-- The record hears its entity's end, so most operations pick living ones
-- (a call through a dead handle is refused with a log row and a Lua error:
-- a few of those are part of the run, thousands only slow it down).
function D.add(h, kind, how)
    if h == nil then return nil end
    local rec = newRecord(h, kind, how)
    pcall(function() h.onDestroy:add(function() rec.dead = true end) end)
    D.ents[#D.ents + 1] = rec
    return rec
end

function D.addEngine(h, kind, how)
    if h == nil then return nil end
    local rec = newRecord(h, kind, how)
    rec.caps.engine = true
    D.engine[#D.engine + 1] = rec
    -- The first few (layers, grave, cursor) stay; later finds take turns.
    if #D.engine > 24 then table.remove(D.engine, 8) end
    return rec
end

-- The kind of an entity a getter or a list handed over, from the methods
-- its class has (most specific first).
local PROBES = {
    {"touchcursor", "onStateChange"}, {"cursor", "setSpriteCursor"},
    {"button", "setSpriteOnStateUp"}, {"checkbox", "setChecked"},
    {"slider", "getCursorSprite"}, {"scroll", "getContent"}, {"textfield", "getTextView"},
    {"layer", "createWindow"}, {"window", "registerControl"}, {"console", "runCommand"},
    {"credits", "addPerson"}, {"container", "getComposition"}, {"sequence", "addElement"},
    {"element", "setVisibleElement"}, {"video", "decodeLastFrame"}, {"particle", "fire"},
    {"zoom", "performZoomToPoint"}, {"rtt", "manuallyUpdate"}, {"text", "setBounds"},
    {"sprite", "setFPS"}, {"track", "setFading"}, {"sfx", "play"}, {"light", "setLightType"},
    {"camera", "setFOV"}, {"obj3d", "createCube"}, {"e3d", "setRotationX"},
    {"rendered", "setMaskObject"},
}

function D.kindOf(h)
    for _, probe in ipairs(PROBES) do
        local ok, member = pcall(function() return h[probe[2]] end)
        if ok and member ~= nil then return probe[1] end
    end
    return "entity"
end

function D.adopt(h, how)
    if h == nil then return nil end
    return D.add(h, D.kindOf(h), how)
end

function D.addEffector(h, kind)
    if h == nil then return nil end
    D.nextId = D.nextId + 1
    local rec = {h = h, kind = kind, id = D.nextId, caps = {effector = true}}
    D.effs[#D.effs + 1] = rec
    return rec
end

function D.keep(kind, value, label)
    if value == nil then return nil end
    local list = D.kept[kind]
    if not list then
        list = {}
        D.kept[kind] = list
    end
    D.nextId = D.nextId + 1
    local entry = {v = value, id = D.nextId, label = label or kind}
    list[#list + 1] = entry
    if #list > 24 then table.remove(list, 1) end
    return entry
end

function D.kept1(r, kind)
    local list = D.kept[kind]
    if not list or #list == 0 then return nil end
    return r.pick(list)
end

-- A record that can do `cap`: while a handler runs, often the entity whose
-- handler it is (handlers set what fired them), now and then one of the
-- engine's own entities, else one of the pool.
-- `avoid` (optional): a capability the record must not have (an operation
-- of its own covers those).
function D.pick(r, cap, avoid)
    cap = cap or "entity"
    local function fits(rec) return rec.caps[cap] and not (avoid and rec.caps[avoid]) end
    local current = D.cur and D.cur.rec
    if current and fits(current) and r.chance(0.3) then return current end
    if r.chance(0.06) then
        local engine = {}
        for _, rec in ipairs(D.engine) do
            if fits(rec) then engine[#engine + 1] = rec end
        end
        if #engine > 0 then return r.pick(engine) end
    end
    local n = #D.ents
    if n == 0 then return nil end
    local dead = r.chance(0.05)
    -- A few random probes first: the pool is large and mostly mixed.
    for _ = 1, 12 do
        local rec = D.ents[r.int(n)]
        if fits(rec) and (dead or not rec.dead) then return rec end
    end
    local fit = {}
    for _, rec in ipairs(D.ents) do
        if fits(rec) and (dead or not rec.dead) then fit[#fit + 1] = rec end
    end
    return r.pick(fit)
end

-- As pick, but an operation without a target ends quietly.
local SKIP = {}
D.SKIP = SKIP

function D.need(value)
    if value == nil then error(SKIP) end
    return value
end

function D.target(r, cap, avoid) return D.need(D.pick(r, cap, avoid)) end

function D.eff(r)
    local current = D.cur and D.cur.eff
    if current and r.chance(0.3) then return current end
    return D.need(r.pick(D.effs))
end

-- Forgets records at random once the pool is full: what they name lives on
-- in the scene (or is long gone); the driver merely stops reaching it.
function D.prune()
    local r = D.R
    if D.frame % 10 == 0 then
        local living = {}
        for _, rec in ipairs(D.ents) do
            if not rec.dead or r.chance(0.1) then living[#living + 1] = rec end
        end
        D.ents = living
    end
    while #D.ents > D.POOL_CAP do table.remove(D.ents, r.int(#D.ents)) end
    while #D.effs > 60 do table.remove(D.effs, r.int(#D.effs)) end
end

function D.full() return #D.ents >= D.POOL_CAP end

-- --- Operations -------------------------------------------------------------------

D.ops = {}
D.totalWeight = 0
D.opCount = 0
D.counts = {}     -- operations run, by name
D.refused = 0

-- opts.frameOnly: never run from a handler or a finalizer (operations that
-- wait for the X server, or end the run).
function D.op(name, weight, fn, opts)
    opts = opts or {}
    local op = {name = name, weight = weight, fn = fn, frameOnly = opts.frameOnly,
                pointer = opts.pointer}
    D.ops[#D.ops + 1] = op
    D.totalWeight = D.totalWeight + weight
end

function D.pickOp(r, fromHandler)
    for _ = 1, 50 do
        local x = r.real(0, D.totalWeight)
        for _, op in ipairs(D.ops) do
            x = x - op.weight
            if x <= 0 then
                if not (fromHandler and op.frameOnly) and not (op.pointer and not D.pointerReady) then
                    return op
                end
                break
            end
        end
    end
    return D.ops[1]
end

local function firstLine(err)
    return (tostring(err):match("[^\n]*") or ""):sub(1, 160)
end
D.firstLine = firstLine

-- A failing finalizer's error must reach no script (the engine writes it to
-- the log): one that a pcall of the driver's catches fails the run.
function D.seenByScript(err)
    if type(err) == "string" and err:find(D.FINALIZER_MARK, 1, true) then
        D.say("a finalizer's error reached the script: " .. firstLine(err))
        return true
    end
    -- Lua raises a late __gc's error from whatever call the collector's step
    -- interrupted, the driver's own bookkeeping among them.
    if type(err) == "string" and err:find(D.MARK .. ": late __gc %d+ fails") then
        D.say("a late __gc's error reached the script: " .. firstLine(err))
        return true
    end
    return false
end

-- The outcome of a call whose handler (or body) fails on purpose: the
-- error reaches the caller, with `want` in it, in time. `entered` tells
-- whether the failing code ran at all (the engine skips a handler nested too
-- deeply): an error lost on the way is wrong only then.
function D.expectError(label, ok, err, want, started, entered)
    D.inTime(label, started)
    if ok then
        if entered then D.wrong(label .. ": the error did not reach the caller") end
        D.note("    " .. label .. ": no error" .. (entered and "" or " (not run)"))
        return
    end
    if D.seenByScript(err) then return end
    if type(err) ~= "string" or not err:find(want, 1, true) then
        if not entered then
            -- The engine refused the call itself (a focus gone, say)
            -- before it fired the handler.
            D.note("    " .. label .. ": refused before its handler ran: " .. firstLine(err))
            return
        end
        D.wrong(label .. ": the caller got " .. type(err) .. " " .. firstLine(err) .. ", not " .. want)
        return
    end
    D.note("    " .. label .. ": " .. firstLine(err))
end

-- Each operation draws from a generator of its own, seeded from the caller's
-- by one draw: skipping an operation, or one doing more or less this time,
-- leaves the caller's later draws as they were, so a run with operations
-- left out (--skip) or cut short (--frames) plays the rest alike.
function D.runOp(op, parent, where)
    local r = D.rng(parent.next())
    if D.isSkipped(op.name) then return end
    D.opCount = D.opCount + 1
    D.counts[op.name] = (D.counts[op.name] or 0) + 1
    D.note(where .. " " .. op.name)
    local ok, err = pcall(op.fn, r)
    if not ok and err ~= SKIP and not D.seenByScript(err) then
        D.refused = D.refused + 1
        D.note("    refused: " .. firstLine(err))
    end
end

-- How many of the driver's finalizers that run operations are running: a
-- __gc the script calls by hand in them (or in a handler they fire) is
-- taken for the collector's call.
D.finalizing = 0

function D.runFinalizing(r, where)
    D.finalizing = D.finalizing + 1
    D.runNested(r, nil, where)
    D.finalizing = D.finalizing - 1
end

-- Runs one operation from a handler or a finalizer, with what fired it.
function D.runNested(r, context, where)
    local saved = D.cur
    D.cur = context
    D.depth = (D.depth or 0) + 1
    local op = D.pickOp(r, true)
    D.runOp(op, r, string.rep("  ", D.depth) .. where)
    D.depth = D.depth - 1
    D.cur = saved
end

-- --- Handlers ---------------------------------------------------------------------

D.budget = D.HANDLER_BUDGET
D.handlerRuns = 0

-- A handler for the notification `name` of `rec` that acts now and then
-- (with probability `p`) with a random operation, on its own generator.
function D.handler(rec, name, p, seedFrom)
    return D.handlerWith(function() return rec end, name, p, seedFrom)
end

-- The same, for a notification that tells of its object (the cursor of
-- getOnCursorInit): recOf(r, ...) makes the record the handler acts on.
-- seedFrom is the generator of the code that connects the handler, so a
-- handler connected from another handler leaves the frames' generator alone.
function D.handlerWith(recOf, name, p, seedFrom)
    local r = D.rng(seedFrom.next())
    return function(...)
        D.handlerRuns = D.handlerRuns + 1
        local rec = recOf(r, ...)
        if D.budget <= 0 or not r.chance(p) then return end
        D.budget = D.budget - 1
        local args = {...}
        local context = {rec = rec, args = args}
        if rec and rec.caps and rec.caps.effector then
            context = {eff = rec, args = args}
        end
        -- Handlers get the focus or the cursor they were told of.
        for _, a in ipairs(args) do
            local ok, isFocus = pcall(function() return a.getDragResponder ~= nil end)
            if ok and isFocus then context.focus = a end
        end
        D.runNested(r, context, "in " .. name .. (rec and " of " .. D.desc(rec) or "") .. ":")
    end
end

-- Connects a driver handler to one notification of a record.
function D.listen(rec, name, p, r)
    local ok, err = pcall(function()
        local n = rec.h[name]
        if n == nil then error("no notification " .. name) end
        local connection = n:add(D.handler(rec, name, p, r))
        D.keep("connection", connection, name)
    end)
    if not ok then D.note("    listen refused: " .. firstLine(err)) end
end

local ENTITY_EVENTS = {
    {"onDestroy", 0.5}, {"onUpdate", 0.02}, {"onChangeActivity", 0.4},
    {"onChangeVisibility", 0.4}, {"onRename", 0.3}, {"onFocusIn", 0.4},
    {"onFocusOut", 0.4}, {"onClickBegin", 0.5}, {"onClickEnd", 0.5},
    {"onRightClickBegin", 0.4}, {"onDragFocusIn", 0.4}, {"onDragFocusOut", 0.4},
    {"onDragFinish", 0.5}, {"onDragAbort", 0.5}, {"onDragFocusKeep", 0.05},
    {"onFocusKeep", 0.03}, {"onDragClickBegin", 0.4},
}

local KIND_EVENTS = {
    sprite = {{"onFinish", 0.5}, {"onStart", 0.3}},
    button = {{"onPress", 0.6}},
    checkbox = {{"onCheck", 0.6}},
    slider = {{"onValueChange", 0.4}},
    textfield = {{"onEditingFinished", 0.6}, {"onValueChange", 0.5}},
    window = {{"onModalFocusGain", 0.6}},
    touchcursor = {{"onStateChange", 0.6}},
    credits = {{"onSlideEnd", 0.5}},
    track = {{"onFinish", 0.6}},
    control = {{"onScrolling", 0.5}},
}

-- Hangs a few random handlers on a new record.
function D.hook(rec, r, count)
    if not rec then return end
    count = count or r.range(1, 3)
    local choices = {}
    for _, e in ipairs(ENTITY_EVENTS) do choices[#choices + 1] = e end
    for cap in pairs(rec.caps) do
        for _, e in ipairs(KIND_EVENTS[cap] or {}) do
            choices[#choices + 1] = e
            choices[#choices + 1] = e   -- a class's own events come up more often
        end
    end
    for _ = 1, count do
        local e = r.pick(choices)
        D.listen(rec, e[1], e[2], r)
    end
end

function D.hookEffector(rec, r)
    if not rec then return end
    local events = {{"onFinish", 0.6}, {"onStart", 0.3}}
    if rec.kind ~= "effector" then
        events[#events + 1] = {"onLifeTimeEnd", 0.6}
        events[#events + 1] = {"onLifeTimeStart", 0.4}
    end
    for _ = 1, r.range(1, 2) do
        local e = r.pick(events)
        D.listen(rec, e[1], e[2], r)
    end
end

-- --- Values ------------------------------------------------------------------------

function D.point(r)
    return Vector2f(r.real(-50, 1100), r.real(-50, 820))
end

function D.focus(r)
    local context = D.cur
    if context and context.focus and r.chance(0.7) then return context.focus end
    local kept = D.kept1(r, "focus")
    if kept and r.chance(0.3) then return kept.v end
    return getScreenFocus(0) or getHandledScreenFocus()
end

-- --- Frames ------------------------------------------------------------------------

D.frame = 0
D.started = false
D.setups = {}    -- functions run once, before the first random frame
D.duties = {}    -- functions run at the start of every frame, before its operations
D.finales = {}   -- {name, fn} run at the last frame, before the exit

local tickers, lastTick, remade = {}, {}, {}

-- Once the driver has asked the game to end, the engine ends it after that
-- frame: a game still running frames a few steps and seconds later (its
-- scene still up: the loader's notification also ticks during the
-- shutdown) has not been ended as the guide says, and leaves through the
-- platform's exit with a row that fails the run (rather than freezing).
local function overdue()
    local ending = D.ending
    if ending.overdue or D.frame <= ending.frame + 5 or os.time() < ending.time + 5 then return end
    local ok, root = pcall(getGameRoot)
    if not ok or root == nil then return end
    ending.overdue = true
    D.note("the game went on after " .. ending.way)
    D.say("the game went on after the driver asked it to end (" .. ending.way .. ")")
    Application:getPlatform():exit()
end

local function step()
    D.frame = D.frame + 1
    D.budget = D.HANDLER_BUDGET
    if D.ending then
        overdue()
        return
    end
    if D.frame % 50 == 0 then D.say("frame " .. D.frame) end
    D.keepTickers()
    if D.beforeFrame and D.beforeFrame() then return end
    if D.frame == D.frames then
        D.finale()
        return
    end
    if D.frame > D.frames then return end
    D.note("frame " .. D.frame)
    for _, duty in ipairs(D.duties) do
        local ok, err = pcall(duty, D.R)
        if not ok and err ~= SKIP then D.note("    duty refused: " .. firstLine(err)) end
    end
    for _ = 1, D.R.int(D.opsPerFrame) do D.runOp(D.pickOp(D.R, false), D.R, "op") end
    D.prune()
end

-- Several tickers drive the frames (one in each layer, and the loader's
-- idle notification, which no tree holds), so the operations that destroy
-- or deactivate a layer cannot stall the run: a frame begins when a ticker
-- fires a second time since the last one.
-- A script's notify on a ticker's onUpdate (a kept list reaches the
-- tickers too) must not start a frame inside a frame.
local fired = {}
local stepping = false

local function tick(key)
    lastTick[key] = D.frame
    if stepping then return end
    if fired[key] then
        fired = {}
        stepping = true
        local ok, err = pcall(step)
        stepping = false
        -- What os.exit raises to leave the scripts stops here: no fault.
        if not ok and not (D.leaving or D.ending) and not D.seenByScript(err) then
            D.note("driver fault: " .. tostring(err))
            D.say("driver fault: " .. tostring(err))
        end
    end
    fired[key] = true
end

local function makeTicker(layer, key)
    remade[key] = (remade[key] or 0) + 1
    lastTick[key] = D.frame
    return pcall(function()
        local t = CreateEntity()
        t:setName("driver ticker " .. key)
        t:attachTo(layer)
        t.onUpdate:add(function() tick(key) end)
        t.onDestroy:add(function() tickers[key] = nil end)
        tickers[key] = t
    end)
end

local idleKey = 0
local function idleTick()
    -- Re-added each time: it fires once per handler added.
    local ok = pcall(function()
        getLoadingQueueIsEmptyNotification():add(function()
            tick("idle")
            idleTick()
        end)
    end)
    if not ok then idleKey = idleKey + 1 end
end

function D.layers()
    local game = getGameRoot()
    local root = game and game:getParent()
    return game, root and root:getEntityNamed("gui"), root and root:getEntityNamed("top"), root
end

-- A ticker that has not ticked for a while is gone or held still (its
-- layer inactive, its handler removed by a script): another one takes over,
-- a bounded number of times.
local function stale(key)
    if remade[key] and remade[key] >= 20 then return false end
    return not tickers[key] or D.frame - (lastTick[key] or D.frame) > 5
end

function D.keepTickers()
    if not (stale("game") or stale("gui") or stale("top")) then return end
    local ok, game, gui, top = pcall(D.layers)
    if not ok then return end
    if stale("game") and game then makeTicker(game, "game") end
    if stale("gui") and gui then makeTicker(gui, "gui") end
    if stale("top") and top then makeTicker(top, "top") end
end

function D.start()
    D.note(string.format("seed %d frames %d ops %d", D.seed, D.frames, D.opsPerFrame))
    D.say(string.format("seed %d frames %d", D.seed, D.frames))
    -- Named as an operation, so that --reduce may leave it out too.
    if strict.isOn() then D.note("op " .. strict.NAME .. ": " .. strict.describe()) end
    D.keepTickers()
    idleTick()
    for _, setup in ipairs(D.setups) do
        local ok, err = pcall(setup, D.R)
        if not ok then D.note("setup refused: " .. firstLine(err)) end
    end
end

function D.finale()
    D.note("finale at frame " .. D.frame)
    D.inFinale = true
    for _, f in ipairs(D.finales) do
        if not D.isSkipped(f.name) then
            D.note("finale: " .. f.name)
            local ok, err = pcall(f.fn, D.R)
            if not ok and err ~= SKIP then D.note("finale refused: " .. firstLine(err)) end
        end
    end
    D.budget = D.EXIT_BUDGET
    D.leave(D.R)
end

-- The kinds of operation the summary counts, by the beginning of their
-- names (the trail also writes how often each operation ran).
local KINDS = {{"rings", "ring "}, {"leaves", "leave "}, {"failing finalizers", "failing finalizer"},
               {"operators", "operators"}, {"collector", "collector "}, {"stack", "stack "},
               {"coroutines", "coroutine "}, {"late gc", "late gc "}, {"classes", "class "},
               {"memory", "memory "}, {"internals", "internals "}}

-- The counts and the summary ("END ..."), written once the run's ending is
-- known: at the last frame, or when a handler ends the game earlier.
function D.summary(ending)
    local names, kinds = {}, {}
    for name, count in pairs(D.counts) do
        names[#names + 1] = name
        for _, kind in ipairs(KINDS) do
            if name:sub(1, #kind[2]) == kind[2] then kinds[kind[1]] = (kinds[kind[1]] or 0) + count end
        end
    end
    table.sort(names)
    for _, name in ipairs(names) do D.note("count " .. name .. ": " .. D.counts[name]) end
    local parts = {}
    for _, kind in ipairs(KINDS) do parts[#parts + 1] = kind[1] .. " " .. (kinds[kind[1]] or 0) end
    local summary = string.format("END seed %d frames %d operations %d %s strict globals %s refused %d handler runs %d ending %s",
                                  D.seed, D.frame, D.opCount, table.concat(parts, " "), strict.describe(),
                                  D.refused, D.handlerRuns, ending)
    D.say(summary)
    D.note(summary)
end

-- --- Endings --------------------------------------------------------------------------

-- The ending the driver asked for, once it has: {way, status, frame}.
D.ending = nil

-- Tells the runner (on standard output) and the trail how the run ends and
-- with which status; the runner holds the run to the first of these. A
-- handler that would end the game later stays quiet (see D.mayEnd).
function D.askEnding(way, status)
    if D.ending then return end
    D.ending = {way = way, status = status, frame = D.frame, time = os.time()}
    D.note(way .. " (status " .. status .. ")")
    D.summary(way .. ", status " .. status)
    D.say("ENDING status " .. status .. ": " .. way)
end

-- How a run leaves: most through the platform's exit, some through Lua's
-- os.exit from the frame, from a handler that fires inside a call, from a
-- handler or a finalizer that the shutdown runs, or from a finalizer that
-- runs in the middle of the frame. Every way ends the game through the
-- whole shutdown, with status 0. The names start with "exit " (--skip).
local EXIT_ARGUMENTS = {{}, {0}, {true}, {true, true}}

local LEAVES = {
    {"exit platform", 8, function() Application:getPlatform():exit() end},
    {"exit os.exit in the frame", 1, function(args) os.exit(table.unpack(args)) end},
    {"exit os.exit in a handler of a call", 1, function(args)
        local e = CreateEntity()
        e.onChangeActivity:add(function()
            os.exit(table.unpack(args))
            D.wrong("os.exit returned in a handler of a call")
        end)
        e:setActive(false)
    end},
    {"exit os.exit at teardown", 1, function(args)
        local e = CreateEntity()
        e:attachTo(getGameRoot())
        e.onDestroy:add(function()
            D.note("os.exit from a handler of the shutdown")
            os.exit(table.unpack(args))
        end)
        Application:getPlatform():exit()
    end},
    {"exit os.exit in a finalizer at close", 1, function(args)
        D.exitKeeper = setmetatable({}, {__gc = function()
            D.note("os.exit from a finalizer at close")
            os.exit(table.unpack(args))
        end})
        Application:getPlatform():exit()
    end},
    {"exit os.exit in a finalizer mid-frame", 1, function(args)
        local function dropped()
            setmetatable({}, {__gc = function()
                D.note("os.exit from a finalizer mid-frame")
                os.exit(table.unpack(args))
            end})
        end
        dropped()
        collectgarbage()
        collectgarbage()
    end},
}

-- The other files add ways of their own (DriverThreads.lua, DriverLate.lua).
D.leaves = LEAVES

function D.leave(r)
    local total = 0
    for _, way in ipairs(LEAVES) do
        if not D.isSkipped(way[1]) then total = total + way[2] end
    end
    local x = r.real(0, total)
    local chosen = LEAVES[1]
    for _, way in ipairs(LEAVES) do
        if not D.isSkipped(way[1]) then
            x = x - way[2]
            chosen = way
            if x <= 0 then break end
        end
    end
    local args = r.pick(EXIT_ARGUMENTS)
    D.note(chosen[1] .. " (" .. #args .. " arguments)")
    D.askEnding(chosen[1], 0)
    -- Not under a pcall of its own: what os.exit raises to leave the
    -- script travels through the scripts and the engine as a game's would.
    D.leaving = true
    chosen[3](args)
    Application:getPlatform():exit()
end

return D
