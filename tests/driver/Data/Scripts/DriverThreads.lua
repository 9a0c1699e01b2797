-- Coroutines around engine calls: "coroutine ..." operations.
--   "coroutine engine call": a coroutine makes an engine call that fires a
--   handler at once (a rename, an activity change, a notify) and the
--   handler fails, yields, resumes other coroutines, runs an operation of
--   the driver's or returns; the coroutine is resumed by the driver's
--   operation, wrapped (coroutine.wrap), or catches the call's error
--   itself. A handler's error must reach the coroutine's caller with its own
--   value, as it reaches a pcall in the main script; a yield out of a
--   handler is an error about yielding that its caller gets;
--   "coroutine kept": coroutines that hold handles, child lists, focuses in
--   their locals, kept suspended across frames (now and then inside a
--   pcall), resumed later from frames and handlers, dropped and collected.
-- os.exit from the handler of an engine call made inside a coroutine ends
-- the game silently: the seed's early ending "exit os.exit in a coroutine's
-- handler" (DriverErrors.lua), and a way of the last frame.
return function(D)

local MARK = D.MARK

D.threads = {}   -- coroutines kept across frames: {co = ..., label = ...}

local function keep(co, label)
    if coroutine.status(co) ~= "suspended" then return end
    D.threads[#D.threads + 1] = {co = co, label = label}
    if #D.threads > 16 then table.remove(D.threads, 1) end
end

local function resumeKept(r, where)
    local t = r.pick(D.threads)
    if not t then return end
    local ok, err = coroutine.resume(t.co)
    D.note("    " .. where .. " resumes " .. t.label .. ": " .. (ok and "ok" or D.firstLine(err)) ..
           ", " .. coroutine.status(t.co))
end

-- --- Engine calls inside coroutines ---------------------------------------------------

local BEHAVIOURS = {"fails", "fails", "yields", "resumes", "runs an operation", "returns"}
local CALLERS = {"resume", "resume", "wrap", "catches inside"}
local serial = 0

D.op("coroutine engine call", 3, function(r)
    serial = serial + 1
    local e = D.fresh(r)
    local fire = r.pick(D.FIRES)
    local behaviour = r.pick(BEHAVIOURS)
    local caller = r.pick(CALLERS)
    local hr = D.rng(r.next())
    local token = MARK .. ": a coroutine's handler fails " .. serial
    D.note("    " .. fire[1] .. ": the handler " .. behaviour .. ", the coroutine: " .. caller)
    -- Lua's own error, which the engine's row of the handler shows.
    if behaviour == "yields" then D.mayShow("attempt to yield") end
    local call, entered = D.armedHandler(e, fire, function()
        if behaviour == "fails" then
            error(token, 0)
        elseif behaviour == "yields" then
            coroutine.yield(token)
        elseif behaviour == "resumes" then
            resumeKept(hr, "a coroutine's handler")
            -- and a coroutine of its own that fires another handler
            local other = D.fresh(hr)
            local again, againEntered = D.armedHandler(other, hr.pick(D.FIRES),
                                                       function() error(token .. " (inner)", 0) end)
            local ok, err = coroutine.resume(coroutine.create(function()
                local fine, failure = again(hr)
                if not fine then error(failure, 0) end
            end))
            D.note("    the inner coroutine: " .. tostring(ok) .. " " .. D.firstLine(err))
            if not ok and err ~= token .. " (inner)" and againEntered() then
                D.wrong("an inner coroutine's caller got " .. D.firstLine(err) .. " in place of the handler's value")
            end
        elseif behaviour == "runs an operation" then
            D.runNested(hr, nil, "in a coroutine's handler:")
        end
    end)
    local want = behaviour == "fails" and token or behaviour == "yields" and "yield" or nil
    local started = D.clock()
    local function judge(ok, err, label)
        if ok and err == token then
            D.wrong(label .. ": the handler's yield left the engine call")
            return
        end
        if behaviour == "fails" and caller ~= "wrap" and not ok and not entered() then
            -- The engine refused the call itself before it fired the handler.
            D.note("    " .. label .. ": refused before its handler ran: " .. D.firstLine(err))
        elseif behaviour == "fails" and caller ~= "wrap" and not ok then
            -- The handler's own value, as a pcall in the main script gets it
            -- (coroutine.wrap puts where it was resumed before a string).
            D.inTime(label, started)
            if err ~= token then
                D.wrong(label .. ": the caller got " .. type(err) .. " " .. D.firstLine(err) ..
                        " in place of the handler's value")
            end
        elseif want then
            D.expectError(label, ok, err, want, started, entered())
        elseif not ok then
            D.note("    " .. label .. ": " .. D.firstLine(err))
        end
    end
    local co
    if caller == "catches inside" then
        co = coroutine.create(function()
            local ok, err = call(r)
            judge(ok, err, "a call inside a coroutine")
            coroutine.yield("caught")
            return "done"
        end)
        local ok, err = coroutine.resume(co)
        if ok and err == token then
            D.wrong("a coroutine's handler's yield left the engine call")
        elseif not ok then
            D.wrong("a coroutine that caught its call's error failed: " .. D.firstLine(err))
        end
    elseif caller == "wrap" then
        local ok, err = pcall(coroutine.wrap(function()
            local fine, failure = call(r)
            if not fine then error(failure, 0) end
        end))
        judge(ok, err, "a wrapped coroutine")
    else
        co = coroutine.create(function()
            local fine, failure = call(r)
            if not fine then error(failure, 0) end
            return "done"
        end)
        local ok, err = coroutine.resume(co)
        judge(ok, err, "a coroutine")
    end
    -- One a handler's yield may have left inside the engine call is never
    -- resumed again.
    if co and behaviour ~= "yields" and r.chance(0.5) then keep(co, "coroutine " .. serial) end
    if r.bool() then e:destroy() end
end)

-- --- Kept coroutines --------------------------------------------------------------------

-- A coroutine holding what a record reaches; each resume makes one engine
-- call through it and yields (now and then inside a pcall); it ends now and
-- then, by return or by error.
local function keptBody(cr, rec)
    return function()
        local h = rec.h
        local kids = h:getChilds()
        local parent = h:getParent()
        local focus = D.focus(cr)
        local steps = 0
        while true do
            steps = steps + 1
            local what = cr.int(7)
            local ok, err = pcall(function()
                if what == 1 then h:setName("kept " .. steps)
                elseif what == 2 then
                    if kids:size() > 0 then
                        local k = kids:get(cr.int(kids:size()) - 1)
                        if k then k:getName() end
                    end
                elseif what == 3 then if parent then parent:getChilds() end
                elseif what == 4 then h:setActive(cr.bool())
                elseif what == 5 then D.runNested(cr, {rec = rec}, "in a kept coroutine:")
                elseif what == 6 then if focus then focus:getDragResponder() end
                else h:attachTo(cr.chance(0.5) and getGameRoot() or (parent or getGameRoot())) end
            end)
            if not ok then D.note("    a kept coroutine's call refused: " .. D.firstLine(err)) end
            if cr.chance(0.3) then
                pcall(function() coroutine.yield("inside a pcall") end)
            else
                coroutine.yield(steps)
            end
            if cr.chance(0.04) then error(MARK .. ": a kept coroutine ends by error") end
            if cr.chance(0.04) then return "done" end
        end
    end
end

D.op("coroutine kept", 2, function(r)
    local what = r.int(6)
    if what <= 2 or #D.threads == 0 then
        local rec = D.target(r, "entity")
        local co = coroutine.create(keptBody(D.rng(r.next()), rec))
        serial = serial + 1
        local label = "kept coroutine " .. serial .. " of " .. D.desc(rec)
        local ok, err = coroutine.resume(co)
        D.note("    makes " .. label .. ": " .. (ok and "ok" or D.firstLine(err)))
        keep(co, label)
    elseif what <= 4 then
        resumeKept(r, "the frame")
    else
        -- Dropped while suspended: the collector takes them with what they hold.
        for _ = 1, r.range(1, 3) do
            if #D.threads > 0 then table.remove(D.threads, r.int(#D.threads)) end
        end
        D.note("    drops coroutines, " .. #D.threads .. " kept")
        collectgarbage("step", r.range(0, 400))
    end
end)

-- Handlers resume kept coroutines too.
D.op("coroutine resumed by a handler", 1, function(r)
    local rec = D.target(r, "entity")
    local event = r.pick({"onUpdate", "onRename", "onChangeActivity", "onDestroy", "onClickBegin"})
    local hr = D.rng(r.next())
    local left = 3
    D.note("    " .. event .. " of " .. D.desc(rec))
    local connection = rec.h[event]:add(function()
        if left <= 0 or D.ending then return end
        left = left - 1
        resumeKept(hr, event .. " of " .. D.desc(rec))
    end)
    D.keep("connection", connection, "resumes coroutines")
end)

-- --- Endings --------------------------------------------------------------------------------

D.leaves[#D.leaves + 1] = {"exit os.exit in a coroutine's handler", 1, function(args)
    D.exitInCoroutine(D.R, "at the last frame", {args, 0})
end}

end
