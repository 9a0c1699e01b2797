-- Deep stacks: "stack ..." operations.
--   "stack overflow ...": a handler (of a call the driver makes under pcall,
--   of an engine call inside a coroutine, a finalizer's, one that runs as the
--   scene is taken down) that recurses without end, through Lua's own stack
--   or through C calls (metamethods, library callbacks, pcall at each level);
--   the error must reach the caller, or its row the log, within seconds;
--   "stack deep error": a handler that recurses thousands of levels, with
--   large strings in some of its locals, and then fails;
--   "stack deep destroy": a grid of entities destroyed by a flood fill (or
--   destroyChilds) from thousands of levels deep, large strings alive in the
--   locals, now and then inside a coroutine; a later frame calls through one
--   of the dead handles between two lines the runner reads ("CHECK DELETED
--   <destroyer>" and "CHECKED DELETED"): the "Accessing deleted object" row
--   must be there, name the function that destroyed it and stay small.
-- The seed's early ending "exit stack overflow in a pass" (DriverErrors.lua)
-- overflows in a handler an engine pass runs.
return function(D)

local MARK = D.MARK

-- Engine calls that fire a notification of the entity at once, inside the
-- call.
D.FIRES = {
    {"onRename", function(h, r) h:setName("fired " .. r.int(9999)) end},
    {"onChangeActivity", function(h) h:setActive(not h:isActive()) end},
    {"onUpdate", function(h, r) h.onUpdate:notify(h, r.real(0, 0.1)) end},
    {"onDestroy", function(h) h.onDestroy:notify(h) end},
    {"onClickBegin", function(h, r) h.onClickBegin:notify(h, D.focus(r)) end},
}

-- A new entity, in the game layer or homeless, that the pool does not hold.
function D.fresh(r)
    local e = r.chance(0.5) and D.quad(r) or CreateEntity()
    if r.bool() then e:attachTo(getGameRoot()) end
    return e
end

-- Hangs on `e` a handler for the notification of `fire` that runs `body`
-- once, while armed (the entity lives on, and an engine pass may fire the
-- same notification later); returns the function that fires it and a
-- function telling whether the handler ran.
function D.armedHandler(e, fire, body)
    local armed, entered = true, false
    e[fire[1]]:add(function(...)
        if not armed then return end
        armed = false
        entered = true
        return body(...)
    end)
    return function(r)
        local ok, err = pcall(fire[2], e, r)
        armed = false
        return ok, err
    end, function() return entered end
end

-- --- Overflows -----------------------------------------------------------------------

local OVERFLOWS = {
    {"small frames", function()
        local function down(n) return 1 + down(n + 1) end
        return down(1)
    end},
    {"large frames", function()
        local function down(n)
            local a, b, c, d, e, f, g, h, i, j = n, n + 1, n + 2, n + 3, n + 4, n + 5, n + 6, n + 7, n + 8, n + 9
            local k, l, m, o, p, q, s, t, u, v = a, b, c, d, e, f, g, h, i, j
            return down(n + 1) + a + b + c + d + e + f + g + h + i + j + k + l + m + o + p + q + s + t + u + v
        end
        return down(1)
    end},
    {"a metamethod", function()
        local t = setmetatable({}, {__index = function(self, k) return self[k + 1] end})
        return t[1]
    end},
    {"a library callback", function()
        local function down(s) return (s:gsub(".", down)) end
        return down("x")
    end},
    {"pcall at each level", function()
        local function down(n)
            local _, err = pcall(down, n + 1)
            error(err, 0)
        end
        return down(1)
    end},
}

-- Recurses without end, one of the ways above (Lua's stack with small
-- frames, the deepest, half of the time); never returns.
function D.overflow(r)
    local way = r.chance(0.5) and OVERFLOWS[1] or r.pick(OVERFLOWS)
    D.note("    overflows through " .. way[1])
    way[2]()
    error(MARK .. ": the overflow through " .. way[1] .. " returned")
end

-- Recurses `r`-many levels (thousands), a few of them holding a large
-- string, and fails with `message` at the bottom.
function D.deepError(r, message)
    local depth = r.range(2000, 30000)
    local every = r.chance(0.6) and math.floor(depth / r.range(2, 8)) or nil
    local big = every and string.rep("d", r.range(100, 500) * 1024) or nil
    D.note("    fails " .. depth .. " levels deep" .. (big and (", a large local every " .. every) or ""))
    local function down(n)
        local held = (every and n % every == 0) and big .. n or n
        if n >= depth then error(message) end
        return down(n + 1) and held
    end
    return down(1)
end

local serial = 0

D.op("stack overflow in a call", 1, function(r)
    local e = D.fresh(r)
    local fire = r.pick(D.FIRES)
    local hr = D.rng(r.next())
    local call, entered = D.armedHandler(e, fire, function() D.overflow(hr) end)
    D.mayShow("stack overflow")
    D.note("    " .. fire[1])
    local started = D.clock()
    local ok, err = call(r)
    D.expectError("a stack overflow in " .. fire[1], ok, err, "stack overflow", started, entered())
    e:destroy()
end)

D.op("stack overflow in a coroutine", 1, function(r)
    local hr = D.rng(r.next())
    local how = r.int(3)
    D.mayShow("stack overflow")
    local body, entered
    if how == 1 then
        -- The coroutine's own body.
        body = function() D.overflow(hr) end
        entered = function() return true end
    else
        local e = D.fresh(r)
        local fire = r.pick(D.FIRES)
        local call
        call, entered = D.armedHandler(e, fire, function() D.overflow(hr) end)
        D.note("    " .. fire[1] .. (how == 3 and ", caught inside" or ""))
        if how == 2 then
            body = function()
                local ok, err = call(r)
                if not ok then error(err, 0) end
            end
        else
            -- Caught inside the coroutine, which goes on and yields.
            body = function()
                local started = D.clock()
                local ok, err = call(r)
                D.expectError("a stack overflow inside a coroutine", ok, err, "stack overflow", started, entered())
                coroutine.yield()
                error(MARK .. ": a stack overflow in a coroutine: resumed again")
            end
        end
    end
    local started = D.clock()
    local co = coroutine.create(body)
    local ok, err = coroutine.resume(co)
    if how == 3 then
        if not ok then D.wrong("a coroutine that caught its stack overflow failed: " .. D.firstLine(err)) end
        return
    end
    D.expectError("a stack overflow in a coroutine", ok, err, "stack overflow", started, entered())
end)

-- The finalizer's error goes to the log: "Lua error in a finalizer".
D.op("stack overflow in a finalizer", 1, function(r)
    local hr = D.rng(r.next())
    setmetatable({}, {__gc = function() D.overflow(hr) end})
    local started = D.clock()
    D.expectRow("stack overflow")
    collectgarbage()
    D.expectedRow()
    D.inTime("a finalizer's stack overflow", started)
end, {frameOnly = true})

-- A handler that overflows once the scene is taken down at exit (quiet
-- before): its row is written then, and the shutdown goes on.
D.op("stack overflow at exit", 0.6, function(r)
    local rec = (r.chance(0.3) and r.pick(D.engine)) or D.target(r, "entity")
    local hr = D.rng(r.next())
    D.mayShow("stack overflow")
    D.note("    on " .. D.desc(rec))
    local connection = rec.h.onDestroy:add(function()
        if D.ending and getGameRoot() == nil then
            D.expectRow("stack overflow")
            D.overflow(hr)
        end
    end)
    D.keep("connection", connection, "overflow at exit")
end)

D.op("stack deep error", 1, function(r)
    serial = serial + 1
    local e = D.fresh(r)
    local fire = r.pick(D.FIRES)
    local hr = D.rng(r.next())
    local message = MARK .. ": deep error " .. serial
    local call, entered = D.armedHandler(e, fire, function() D.deepError(hr, message) end)
    D.note("    " .. fire[1])
    local started = D.clock()
    local ok, err
    if r.chance(0.3) then
        D.note("    inside a coroutine")
        ok, err = coroutine.resume(coroutine.create(function()
            local fine, failure = call(r)
            if not fine then error(failure, 0) end
        end))
    else
        ok, err = call(r)
    end
    D.expectError("a deep error in " .. fire[1], ok, err, message, started, entered())
    e:destroy()
end)

-- --- Destroys from deep stacks -----------------------------------------------------------

D.deadChecks = {}

-- The destroyers are named so, so that the rows of the dead handles can be
-- seen to name them.
D.op("stack deep destroy", 1, function(r)
    local w, h = r.range(4, 16), r.range(4, 16)
    local grid = CreateEntity()
    grid:setName("deep grid")
    grid:attachTo(getGameRoot())
    local cells = {}
    for i = 1, w * h do
        local c = r.chance(0.3) and D.quad(r) or CreateEntity()
        c:setName("cell " .. i)
        c:attachTo(grid)
        cells[i] = c
    end
    local depth = r.range(500, 4000)
    local how = r.pick({"destroy", "destroyChilds", "destroy, then destroyChilds"})
    local big = string.rep("b", r.range(100, 600) * 1024)
    local bigAt = {}
    for _ = 1, r.range(1, 4) do bigAt[r.range(1, depth)] = true end
    local inCoroutine = r.chance(0.25)
    D.note(string.format("    %dx%d by %s from %d levels%s", w, h, how, depth,
                         inCoroutine and ", inside a coroutine" or ""))

    local count = 0
    local function driverFloodDestroy(i, seen)
        if seen[i] then return end
        seen[i] = true
        cells[i]:destroy()
        count = count + 1
        local x, y = (i - 1) % w, math.floor((i - 1) / w)
        if x > 0 then driverFloodDestroy(i - 1, seen) end
        if y > 0 then driverFloodDestroy(i - w, seen) end
        if x < w - 1 then driverFloodDestroy(i + 1, seen) end
        if y < h - 1 then driverFloodDestroy(i + w, seen) end
    end
    local function driverDeepDestroyChilds()
        grid:destroyChilds()
        count = count + #cells
    end
    local function down(n)
        local held = bigAt[n] and big .. n or n
        if n < depth then return down(n + 1) and held end
        if how == "destroyChilds" then
            driverDeepDestroyChilds()
        else
            driverFloodDestroy(r.int(#cells), {})
            if how ~= "destroy" then driverDeepDestroyChilds() end
        end
        return held
    end

    local started = D.clock()
    if inCoroutine then
        local ok, err = coroutine.resume(coroutine.create(down), 1)
        if not ok then error(err, 0) end
    else
        down(1)
    end
    D.inTime(count .. " destroys from " .. depth .. " levels", started)
    local destroyer = how == "destroyChilds" and "driverDeepDestroyChilds" or "driverFloodDestroy"
    D.deadChecks[#D.deadChecks + 1] = {frame = D.frame + 1, handle = cells[r.int(#cells)], destroyer = destroyer}
    if r.bool() then grid:destroy() end
end)

-- In a later frame, one call through a dead handle of each deep destroy.
D.duties[#D.duties + 1] = function()
    local later = {}
    for _, check in ipairs(D.deadChecks) do
        if check.frame > D.frame then
            later[#later + 1] = check
        else
            D.note("    calls through a handle " .. check.destroyer .. " destroyed")
            D.say("CHECK DELETED " .. check.destroyer)
            local h = check.handle
            local alive, err = pcall(function() return h:getName() end)
            D.say("CHECKED DELETED" .. (alive and " alive" or ": " .. D.firstLine(err)))
        end
    end
    D.deadChecks = later
end

end
