-- What a script keeps and what runs late: notifications fired or emptied by
-- the script, connections, players and their game state, Lua tables whose
-- finalizers call into the engine (when the collector takes them during the
-- game, or when the script state closes at exit), and the exit itself with
-- handlers armed on what is still alive.
return function(D)

-- --- Notifications ------------------------------------------------------------------

local FIRE = {
    {"onDestroy", function(h) return h end},
    {"onChangeActivity", function(_, r) return r.bool() end},
    {"onChangeVisibility", function(_, r) return r.bool() end},
    {"onUpdate", function(h, r) return h, r.real(0, 0.1) end},
    {"onRename", function(h) return h, "old", "new" end},
    {"onClickBegin", function(h, r) return h, D.focus(r) end},
    {"onDragFinish", function(h, r) return h, D.focus(r) end},
    {"onFocusOut", function(h, r) return h, D.focus(r) end},
}

D.op("notify", 3, function(r)
    local rec = D.target(r, "entity")
    local e = r.pick(FIRE)
    D.note("    " .. D.desc(rec) .. " " .. e[1])
    local n = rec.h[e[1]]
    D.keep("notification", n, e[1] .. " of " .. D.desc(rec))
    n:notify(e[2](rec.h, r))
end)

D.op("remove all handlers", 1, function(r)
    local rec = D.target(r, "entity")
    local name = r.pick({"onDestroy", "onUpdate", "onChangeActivity", "onClickBegin", "onFocusIn",
                         "onDragFocusIn", "onPress", "onEditingFinished", "onFinish"})
    D.note("    " .. D.desc(rec) .. " " .. name)
    rec.h[name]:removeAll()
end)

D.op("kept notification", 2, function(r)
    local kept = D.need(D.kept1(r, "notification"))
    D.note("    " .. kept.id .. " " .. kept.label)
    if r.chance(0.7) then
        local connection = kept.v:add(D.handler(nil, kept.label, 0.5, r))
        D.keep("connection", connection)
    else
        kept.v:removeAll()
    end
end)

D.op("remove connection", 2, function(r)
    local kept = D.need(D.kept1(r, "connection"))
    D.note("    " .. kept.id .. " " .. kept.label)
    kept.v:remove()
end)

D.op("loader notifications", 1, function(r)
    if r.bool() then
        getLoadingQueueIsEmptyNotification():add(D.handler(nil, "loading queue empty", 0.5, r))
    else
        local n = getLastResourceLoadedNotification()
        if n then n:add(D.handler(nil, "resource loaded", 0.5, r)) end
        CreateSpriteEntity("Data/Textures/bands3.png"):destroy()
    end
end)

-- --- Players and their game state -------------------------------------------------------

D.op("players", 2, function(r)
    local what = r.int(7)
    D.note("    " .. what)
    local name = "Driver" .. r.int(3)
    if what == 1 then
        local p = ProfilesManager:addProfile(name)
        if p then D.keep("profile", p) end
    elseif what == 2 then
        local p = ProfilesManager:getProfile(name)
        if p then ProfilesManager:setCurrentProfile(p) end
    elseif what == 3 then ProfilesManager:deleteProfile(name)
    elseif what == 4 then
        local p = ProfilesManager:getCurrentProfile()
        if p then D.keep("state", p:getGameState()) D.keep("profile", p) end
    elseif what == 5 then ProfilesManager:getProfiles():size()
    elseif what == 6 then ProfilesManager:setCurrentProfile(nil)
    else ProfilesManager:save() end
end)

D.op("kept player", 2, function(r)
    local what = r.int(4)
    if what <= 2 then
        local kept = D.need(D.kept1(r, "state"))
        D.note("    state " .. kept.id)
        if what == 1 then kept.v:setState("seen", tostring(D.frame)) else kept.v:hasState("seen") end
    else
        local kept = D.need(D.kept1(r, "profile"))
        D.note("    profile " .. kept.id)
        if what == 3 then kept.v:getPreferences():setMusicVolume(0.3) else D.keep("state", kept.v:getGameState()) end
    end
end)

-- --- Finalizers -----------------------------------------------------------------------------

-- What a finalizer does: any operation (which reaches kept handles, lists,
-- focuses and the managers), or one of the calls a game's cleanup makes.
local LAST_CALLS = {
    function() AudioManager:setMusicVolume(0.4) end,
    function() AudioManager:setSoundVolume(0.4) end,
    function() local p = ProfilesManager:getCurrentProfile() if p then p:getGameState():hasState("x") end end,
    function(r) local k = D.kept1(r, "state") if k then k.v:setState("gc", "1") end end,
    function() local f = getScreenFocus(0) if f then f:getDragResponder() end end,
    function(r) local k = D.kept1(r, "focus") if k then k.v:getDragResponder() end end,
    function(r) local rec = D.pick(r, "entity") if rec then rec.h:getName() rec.h:destroy() end end,
    function() CreateEntity() end,
    function() local g = getGameRoot() if g then g:getChilds() end end,
    function() Console:pushText("finalizer") end,
    function() local c = GetCursorEntity() if c then c:set("CursorDefault") end end,
    function(r) local k = D.kept1(r, "list") if k and k.v:size() > 0 then k.v:get(0):getName() end end,
    function() CreateAnimationEffector():getTarget() end,
    function() WriteInfo("a finalizer writes a row") end,
}

-- One of those calls (DriverLate.lua's finalizers at close make them too).
function D.lastCall(r) return r.pick(LAST_CALLS) end

local finalized = 0

function D.finalizerTable(r)
    local fr = D.rng(r.next())
    local t = {}
    return setmetatable(t, {__gc = function()
        finalized = finalized + 1
        D.finalizerRuns = D.finalizerRuns + 1
        local n = finalized
        D.note("gc finalizer " .. n)
        D.finalizing = D.finalizing + 1
        for _ = 1, fr.range(1, 3) do
            if fr.chance(0.5) then
                local call = fr.pick(LAST_CALLS)
                local ok, err = pcall(call, fr)
                if not ok then D.note("    gc call refused: " .. tostring(err):sub(1, 120)) end
            else
                D.runNested(fr, nil, "gc " .. n .. ":")
            end
        end
        D.finalizing = D.finalizing - 1
    end})
end

D.held = {}   -- finalizer tables that live until the script state closes

-- One left for the collector (it runs during the game), one held until the
-- script state closes at exit.
D.op("finalizer", 2, function(r) D.finalizerTable(r) end)
D.op("held finalizer", 1, function(r) D.held[#D.held + 1] = D.finalizerTable(r) end)

D.op("collect garbage", 1, function() collectgarbage("collect") end, {frameOnly = true})

-- --- Exit -------------------------------------------------------------------------------------

-- At the last frame: handlers on what is still alive run while the scene is
-- taken down, a dialog is left open with its close handler and a focused
-- field, entities keep finalizer tables in their properties, and tables
-- whose finalizers call into the engine wait for the script state to close.
D.finales[#D.finales + 1] = {name = "exit handlers", fn = function(r)
    for _ = 1, r.range(4, 10) do
        local rec = D.pick(r, "entity")
        if rec then
            D.note("    exit handlers on " .. D.desc(rec))
            D.listen(rec, r.pick({"onDestroy", "onDestroy", "onFocusOut", "onDragAbort",
                                  "onEditingFinished", "onModalFocusGain"}), 0.9, r)
        end
    end
end}

D.finales[#D.finales + 1] = {name = "exit dialog", fn = function(r)
    local w = CreateModalWindow()
    local rec = D.add(w, "window")
    D.listen(rec, "onModalFocusGain", 1, r)
    D.listen(rec, "onDestroy", 1, r)
    local f = createTextFieldEntity()
    f:attachTo(w)
    w:registerControl(f)
    w:switchControlFocus(f, nil)
    D.listen(D.add(f, "textfield"), "onEditingFinished", 1, r)
end}

D.finales[#D.finales + 1] = {name = "exit finalizers", fn = function(r)
    for _ = 1, r.range(2, 5) do
        local rec = D.pick(r, "entity")
        if rec then pcall(function() rec.h.properties = D.finalizerTable(r) end) end
    end
    for _ = 1, r.range(3, 8) do D.held[#D.held + 1] = D.finalizerTable(r) end
end}

end
