-- What runs late, and memory: "class ...", "late gc ..." and "memory ..."
-- operations.
--   "class ...": classes the script defines with `class` (some derived from
--   another, some with a __finalize that fails or calls into the engine),
--   their objects kept and dropped; tables made before a class exists, held
--   to the end, whose finalizers at close make objects of the classes
--   defined after them, call engine functions and store a value in a
--   player's game state (the driver writes "STORED AT CLOSE <value>": the
--   runner wants it in the saved files);
--   "late gc ...": a __gc function written into a metatable after the
--   setmetatable that marked its table (no guard sees it), which fails while
--   collector steps run inside engine calls: the error must name itself
--   wherever it surfaces;
--   "memory ...": a memory request far beyond any machine (refused at once:
--   the runner has the sanitizer's allocator answer null) made directly, in
--   a handler of a call, in a coroutine, in a finalizer, and at exit; the
--   error is "not enough memory", caught by the caller or in its row.
-- The last frame may leave by os.exit in a late __gc (the collector
-- running, or stopped by the script, which then collects, now and then
-- restarting it from the finalizer) or in a finalizer that restarts the
-- collector; the seed's early ending "exit memory error in a pass"
-- (DriverErrors.lua) fails a handler of an engine pass for want of memory.
return function(D)

local MARK = D.MARK

-- --- Memory ------------------------------------------------------------------------------

-- A petabyte in one string: refused at once, in either build.
function D.refusedRequest()
    local s = string.rep(string.rep("m", 1048576), 1073741824)
    error(MARK .. ": a petabyte was given (" .. #s .. " bytes)")
end

local NOT_ENOUGH = "not enough memory"

D.op("memory refused", 1.5, function(r)
    local where = r.int(4)
    D.mayShow(NOT_ENOUGH)
    local started = D.clock()
    if where == 1 then
        D.note("    directly")
        local ok, err = pcall(D.refusedRequest)
        D.expectError("a refused request", ok, err, NOT_ENOUGH, started, true)
        return
    end
    if where == 3 then
        D.note("    in a coroutine")
        local ok, err = coroutine.resume(coroutine.create(D.refusedRequest))
        D.expectError("a refused request", ok, err, NOT_ENOUGH, started, true)
        return
    end
    local e = D.fresh(r)
    local fire = r.pick(D.FIRES)
    local call, entered = D.armedHandler(e, fire, D.refusedRequest)
    local ok, err
    if where == 2 then
        D.note("    in " .. fire[1])
        ok, err = call(r)
    else
        D.note("    in " .. fire[1] .. " inside a coroutine")
        ok, err = coroutine.resume(coroutine.create(function()
            local fine, failure = call(r)
            if not fine then error(failure, 0) end
        end))
    end
    D.expectError("a refused request", ok, err, NOT_ENOUGH, started, entered())
    e:destroy()
end)

-- The finalizer's error goes to the log: "Lua error in a finalizer".
D.op("memory refused in a finalizer", 1, function()
    setmetatable({}, {__gc = D.refusedRequest})
    D.expectRow(NOT_ENOUGH)
    collectgarbage()
    D.expectedRow()
end, {frameOnly = true})

local function refusedNow()
    D.expectRow(NOT_ENOUGH)
    D.refusedRequest()
end

-- At exit: a table held to the end whose finalizer runs out when the
-- script state closes, and a handler that runs out as the scene is taken
-- down (quiet before).
D.op("memory refused at exit", 0.6, function(r)
    D.mayShow(NOT_ENOUGH)
    if r.bool() then
        D.held[#D.held + 1] = setmetatable({}, {__gc = refusedNow})
        D.note("    a finalizer at close")
    else
        local rec = D.target(r, "entity")
        D.note("    onDestroy of " .. D.desc(rec))
        D.keep("connection", rec.h.onDestroy:add(function()
            if D.ending and getGameRoot() == nil then refusedNow() end
        end), "memory at exit")
    end
end)

-- --- Classes -----------------------------------------------------------------------------

-- The names, declared for strict globals (DriverStrict.lua).
local NAMES = {"DriverClassA", "DriverClassB", "DriverClassC", "DriverClassD", "DriverClassE", "DriverClassF"}
local defined = {}
local objects = {}

function D.classNames() return defined end

local function defineClass(r)
    local name = NAMES[#defined + 1]
    if not name then error(D.SKIP) end
    local base = #defined > 0 and r.chance(0.4) and r.pick(defined) or nil
    D.note("    defines " .. name .. (base and (" from " .. base) or ""))
    if base then class(name)(rawget(_G, base)) else class(name) end
    defined[#defined + 1] = name
    local C = rawget(_G, name)
    local B = base and rawget(_G, base)
    function C:__init(n)
        if B then B.__init(self, n) end
        self.n = n or 0
    end
    function C:ping(x)
        self.n = self.n + (x or 1)
        return self.n
    end
    if r.chance(0.4) then
        local fr = D.rng(r.next())
        local fails = r.bool()
        function C:__finalize()
            if fr.chance(0.3) then pcall(function() AudioManager:setMusicVolume(0.4) end) end
            if fails then error(D.FINALIZER_MARK .. ": the __finalize of a " .. name .. " fails") end
        end
    end
end

D.op("class define", 1, function(r) defineClass(r) end)

D.op("class objects", 2, function(r)
    local name = D.need(r.pick(defined))
    local C = rawget(_G, name)
    local what = r.int(3)
    if what == 1 then
        local o = C(r.int(99))
        o:ping(r.int(5))
        objects[#objects + 1] = o
        if #objects > 20 then table.remove(objects, 1) end
        D.keep("object", o, name)
    elseif what == 2 then
        local o = D.need(r.pick(objects))
        o:ping()
    else
        for _ = 1, r.range(1, 50) do C(1):ping() end
        objects = {}
        collectgarbage("step", r.range(0, 300))
    end
end)

D.closeProfile = "DriverClose"
local closeCount = 0

-- A table held to the end whose finalizer, as the script state closes,
-- makes objects of every class by then defined (after the table was, most
-- of them), calls engine functions and stores a value the runner looks
-- for in the saved players.
local function closeTable(r)
    closeCount = closeCount + 1
    local k = closeCount
    local fr = D.rng(r.next())
    return setmetatable({}, {__gc = function()
        D.note("class finalizer " .. k .. " at close")
        local value = "drivenclose" .. D.seed .. "x" .. k .. "y"
        for _, name in ipairs(NAMES) do
            local C = rawget(_G, name)
            if C then
                local ok, n = pcall(function()
                    local o = C(k)
                    return o:ping(2)
                end)
                D.note("    " .. name .. ": " .. tostring(ok) .. " " .. D.firstLine(n))
                if ok then value = value .. "n" .. tostring(n) end
            end
        end
        for _ = 1, fr.range(0, 2) do
            local ok, err = pcall(D.lastCall(fr), fr)
            if not ok then D.note("    a call at close refused: " .. D.firstLine(err)) end
        end
        local ok, err = pcall(function()
            local p = ProfilesManager:getProfile(D.closeProfile)
            p:getGameState():setState("driver close " .. k, value)
        end)
        if ok then
            D.say("STORED AT CLOSE " .. value)
        else
            D.note("    storing refused: " .. D.firstLine(err))
        end
    end})
end

-- Before the first frame, before any class: a player to store into and the
-- first tables.
D.setups[#D.setups + 1] = function(r)
    local sr = D.rng(r.next())
    ProfilesManager:addProfile(D.closeProfile)
    if D.isSkipped("class finalizer at close") then return end
    for _ = 1, sr.range(1, 3) do D.held[#D.held + 1] = closeTable(sr) end
    if sr.chance(0.3) and not D.isSkipped("class define") then defineClass(sr) end
end

D.op("class finalizer at close", 1, function(r)
    D.held[#D.held + 1] = closeTable(r)
end)

-- --- Late __gc -------------------------------------------------------------------------------

-- Tables whose __gc is written into the metatable after setmetatable marked
-- them: over the guard, over a placeholder that marked them, or into a
-- metatable set with debug.setmetatable.
local function lateTable(r, gc)
    local how = r.int(4)
    local mt = {}
    if how == 1 then
        mt.__gc = function() end
        setmetatable({}, mt)
    elseif how == 2 then
        mt.__gc = true
        setmetatable({}, mt)
    elseif how == 3 then
        mt.__gc = function() end
        debug.setmetatable({}, mt)
    else
        mt.__gc = false
        debug.setmetatable({}, mt)
    end
    mt.__gc = gc
end

D.lateTable = lateTable

-- A late __gc that fails with `message`, and collector steps until it has
-- run: its error leaves the caller from inside a step.
function D.lateError(r, message)
    local ran = false
    lateTable(r, function()
        ran = true
        error(message)
    end)
    D.note("    fails from a late __gc")
    for _ = 1, 200 do
        if ran then break end
        local garbage = {}
        for i = 1, 200 do garbage[i] = {i} end
        collectgarbage("step", 0)
    end
end

-- Engine calls that make garbage, so that the collector's steps (and the
-- late finalizers) run inside them.
local function engineSteps(r, count)
    for i = 1, count do
        local e = CreateEntity()
        e:setName("late " .. i)
        e:attachTo(getGameRoot())
        e:getChilds()
        getGameRoot():getEntityNamed("late " .. i)
        e:destroy()
        if r.chance(0.1) then collectgarbage("step", r.range(0, 200)) end
    end
end

local lateSerial = 0

D.op("late gc failing", 1, function(r)
    -- At exit the collector is the closing state's.
    if getGameRoot() == nil then error(D.SKIP) end
    local count = r.range(1, 4)
    local open, ran = true, 0
    local tokens, raised, nested = {}, {}, false
    for _ = 1, count do
        lateSerial = lateSerial + 1
        local token = MARK .. ": late __gc " .. lateSerial .. " fails"
        local busy = r.chance(0.2) and D.rng(r.next()) or nil
        tokens[#tokens + 1] = token
        lateTable(r, function()
            -- Quiet once the operation is over (the collector may come back
            -- to one later, in an engine pass).
            if not open then return end
            ran = ran + 1
            raised[token] = true
            if busy then
                -- Its operation's pcall may catch another one's error.
                nested = true
                D.runFinalizing(busy, "late gc:")
            end
            error(token)
        end)
    end
    D.note("    " .. count .. " late finalizers")
    local caught = 0
    -- Operations run inside the loop (by a busy finalizer, a handler) may
    -- catch one of these errors in a pcall of theirs.
    local opsBefore = D.opCount
    for _ = 1, 40 do
        if ran >= count then break end
        local ok, err = pcall(function()
            local how = r.int(3)
            if how == 1 then
                engineSteps(r, r.range(20, 120))
            elseif how == 2 then
                collectgarbage("step", r.range(0, 400))
            else
                -- Inside a handler of an engine call: the error leaves the
                -- handler there, and the engine's row names it.
                local call = D.armedHandler(D.fresh(r), r.pick(D.FIRES), function()
                    for i = 1, 20000 do
                        local t = {i}
                        if ran >= count then return t end
                    end
                end)
                local fine, failure = call(r)
                if not fine then error(failure, 0) end
            end
        end)
        if not ok then
            caught = caught + 1
            D.note("    caught: " .. D.firstLine(err))
            for _, token in ipairs(tokens) do
                if type(err) == "string" and err:find(token, 1, true) then raised[token] = "named" end
            end
        end
    end
    open = false
    if D.opCount ~= opsBefore then nested = true end
    D.note("    " .. ran .. " ran, " .. caught .. " errors caught")
    -- Each error a late __gc raised reaches the caller, naming it, or,
    -- where one of the engine's own protected calls was the innermost when
    -- the collector raised it (a guarded finalizer's, the making of another
    -- error's report), a row of the log written before now.
    for _, token in ipairs(tokens) do
        if raised[token] == true and not nested then D.say("LOGGED " .. token) end
    end
end)

-- --- Endings ---------------------------------------------------------------------------------

-- os.exit in a finalizer returns, and the finalizer runs to its end; the
-- collection goes on, and the game ends after the frame. A late __gc is
-- ordinary script code: os.exit stops it, and the code the collector
-- interrupted gets Lua's error about it ("error in __gc metamethod").
local function exitingFinalizer(args, restart)
    local state = {}
    return function()
        state.started = true
        if restart then collectgarbage("restart") end
        D.note("os.exit from a finalizer" .. (restart and ", the collector restarted" or ""))
        os.exit(table.unpack(args))
        state.ended = true
    end, state
end

local function collectWith(label, state, collect, late)
    local ok, err = pcall(collect)
    D.note("    the finalizer " .. (state.started and "ran" or "did not run") .. ", the collection: " ..
           (ok and "ok" or D.firstLine(err)))
    if late then
        if state.ended then D.wrong(label .. ": os.exit returned") end
        if not ok and not tostring(err):find("__gc", 1, true) then
            D.wrong(label .. ": the collection failed: " .. D.firstLine(err))
        end
        return
    end
    if not ok then D.wrong(label .. ": the collection failed: " .. D.firstLine(err)) end
    if state.started and not state.ended then
        D.wrong(label .. ": the finalizer did not run to its end after os.exit")
    end
end

D.leaves[#D.leaves + 1] = {"exit os.exit in a late __gc", 1, function(args)
    local r = D.R
    -- A __gc the collector has not run by the end of the frame runs during
    -- the teardown, where Lua turns its exit into an error of the code it
    -- interrupted, which the engine writes.
    D.mayShow("error in __gc metamethod")
    local how = r.int(3)
    local restart = how == 3
    local gc, state = exitingFinalizer(args, restart)
    lateTable(r, gc)
    D.note("    " .. ({"the collector running", "the collector stopped", "the collector stopped, restarted by it"})[how])
    if how == 1 then
        collectWith("a late __gc's os.exit", state, function()
            for _ = 1, 40 do
                if state.started then break end
                engineSteps(r, 50)
            end
        end, true)
    else
        collectgarbage("stop")
        collectWith("a late __gc's os.exit", state, function() collectgarbage() end, true)
    end
end}

D.leaves[#D.leaves + 1] = {"exit os.exit in a finalizer restarting the collector", 1, function(args)
    local gc, state = exitingFinalizer(args, true)
    collectgarbage("stop")
    setmetatable({}, {__gc = gc})
    collectWith("a finalizer's os.exit", state, function() collectgarbage() end)
end}

end
