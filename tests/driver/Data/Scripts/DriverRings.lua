-- Rings: operations that try on purpose to close a loop through every link a
-- script sets and a walk of the engine follows. Each picks its ends with
-- care (an ancestor, a descendant, a mask's child, the entity itself), from
-- the pool or from a small structure it builds in view, so the draw walk
-- meets it in the next frame:
--   the tree parent (attachTo), moves queued in one frame, the order parent;
--   masks (the mask an ancestor, a descendant, the entity itself, a mask's
--   child masked by it, masks in a ring through their children, a render
--   target, the order parent, a composition);
--   composition sequences and elements, the credits' lines;
--   cursors' and controls' looks, windows and window layers, scroll views.
-- Now and then the step that closes the ring waits for a handler: a later
-- frame's update, the entity's next draw (onChangeVisibility fires inside
-- the draw walk), its destruction or the pointer.
-- Every operation's name begins with "ring "; those of masks with
-- "ring mask ", so `--skip "ring mask*"` leaves the masks out.
return function(D)

local PICTURE = "Data/Textures/bands3.png"

local function call(fn, ...)
    local ok, value = pcall(fn, ...)
    if ok then return value end
    return nil
end

local function parentOf(h)
    return call(function() return h:getParent() end)
end

-- Up to 32 ancestors of a handle, nearest first (bounded: were the tree
-- ever to hold a ring, the walk up would not end).
local function ancestors(h)
    local list = {}
    local p = parentOf(h)
    while p and #list < 32 do
        list[#list + 1] = p
        p = parentOf(p)
    end
    return list
end

-- Up to `limit` descendants, nearest first.
local function descendants(h, limit)
    limit = limit or 48
    local list, open, i = {}, {h}, 1
    while i <= #open and #list < limit do
        local kids = call(function() return open[i]:getChilds() end)
        i = i + 1
        if kids then
            for k = 0, kids:size() - 1 do
                if #list >= limit then break end
                local c = kids:get(k)
                if c then
                    list[#list + 1] = c
                    open[#open + 1] = c
                end
            end
        end
    end
    return list
end

local function has(h, member)
    return call(function() return h[member] ~= nil end) == true
end

local function isRendered(h) return has(h, "setMaskObject") end
local function isSprite(h) return has(h, "setFPS") end

local function only(list, test)
    local found = {}
    for _, h in ipairs(list) do
        if test(h) then found[#found + 1] = h end
    end
    return found
end

-- A record for a handle that is not in the pool yet.
local function recOf(h, how)
    return D.adopt(h, how)
end

-- A quad in view: under `parent` (a handle; the game layer when nil) near
-- its origin, or somewhere on the screen.
local function fresh(r, parent, how)
    local s = D.quad(r)
    if parent then
        s:setPosition(Vector2f(r.real(-30, 30), r.real(-30, 30)))
    else
        s:setPosition(Vector2f(r.real(150, 850), r.real(120, 600)))
    end
    s:attachTo(parent or getGameRoot())
    return D.add(s, "sprite", how or "ring")
end

-- New structures while the pool has room and the seed says so; else the
-- pool's own entities, which sit wherever the run has put them.
local function wantFresh(r, p)
    return not D.full() and r.chance(p or 0.6)
end

-- A chain of `n` quads, each under the one before, the first in the game
-- layer (or under `top`).
local function chain(r, n, top)
    local list = {}
    local parent = top
    for i = 1, n do
        list[i] = fresh(r, parent and parent.h or nil)
        parent = list[i]
    end
    return list
end

-- A rendered record with a rendered ancestor: {rec, ancestor handle}, or nil.
local function poolWithAncestor(r)
    for _ = 1, 6 do
        local rec = D.pick(r, "rendered")
        if rec and not rec.dead then
            local ups = only(ancestors(rec.h), isRendered)
            if #ups > 0 then return rec, r.pick(ups) end
        end
    end
    return nil
end

local function poolWithDescendant(r, test)
    for _ = 1, 6 do
        local rec = D.pick(r, "rendered")
        if rec and not rec.dead then
            local downs = only(descendants(rec.h), test or isRendered)
            if #downs > 0 then return rec, r.pick(downs) end
        end
    end
    return nil
end

-- --- Walks -----------------------------------------------------------------------

-- After a ring's last step, one of the walks that would follow it, on one of
-- its entities (most walks run by themselves in the next frame: the pending
-- pass, the update, the transform, the draw and the hit test).
local WALKS = {
    function(h, other) h:hasParent(other) end,
    function(h) h:isGlobalVisible() end,
    function(h) h:isGlobalActive() end,
    function(h) h:getEntityNamed("no such entity") end,
    function(h) h:calculateBoundingBoxFromChildren() end,
    function(h) getEntityTreeTexturesMemoryUsage(h) end,
    function(h, _, r) h:setActive(false) if r.chance(0.8) then h:setActive(true) end end,
    function(h, _, r) h:setVisible(r.chance(0.8)) end,
    function(h) findResponderAtScrPos(h:getScrPosition()) end,
    function(h, _, r) renderToFile(h, "driver-ring.png", Vector2f(r.range(8, 48), r.range(8, 48))) end,
    function(h, _, r) if r.chance(0.2) then logContent() end end,
    function(h) h:setMaxOrder() end,
}

local function walk(r, handles)
    if #handles == 0 or r.chance(0.4) then return end
    local h, other = r.pick(handles), r.pick(handles)
    local index = r.int(#WALKS)
    D.note("    walk " .. index)
    local ok, err = pcall(WALKS[index], h, other, r)
    if not ok then D.note("    walk refused: " .. tostring(err):sub(1, 120)) end
end

-- --- Closing ------------------------------------------------------------------------

local LATER = {{"onUpdate", 5}, {"onChangeVisibility", 2}, {"onDestroy", 1}, {"onFocusIn", 1},
               {"onClickBegin", 0.5}, {"onChangeActivity", 0.5}}

local function laterEvent(r)
    local total = 0
    for _, e in ipairs(LATER) do total = total + e[2] end
    local x = r.real(0, total)
    for _, e in ipairs(LATER) do
        x = x - e[2]
        if x <= 0 then return e[1] end
    end
    return "onUpdate"
end

-- Runs the steps (functions) that build and close a ring, in order; the last
-- one (or, now and then, the steps in another order) may wait for a handler
-- on one of the ring's entities instead. `hosts` are handles of the ring.
local function close(r, name, steps, hosts)
    if r.chance(0.2) then
        -- Another order: the ring closes on whichever step comes last.
        for i = #steps, 2, -1 do
            local j = r.int(i)
            steps[i], steps[j] = steps[j], steps[i]
        end
    end
    local deferred = nil
    if #hosts > 0 and r.chance(0.3) then deferred = table.remove(steps) end
    for i, step in ipairs(steps) do
        local ok, err = pcall(step)
        if not ok and err ~= D.SKIP then D.note("    step " .. i .. " refused: " .. tostring(err):sub(1, 120)) end
    end
    if deferred then
        local host = r.pick(hosts)
        local event = laterEvent(r)
        local wait = event == "onUpdate" and r.range(1, 40) or 0
        local done = false
        D.note("    closes in " .. event .. (wait > 0 and (" after " .. wait) or ""))
        local ok, err = pcall(function()
            local connection = host[event]:add(function()
                if done then return end
                wait = wait - 1
                if wait > 0 then return end
                done = true
                D.note(string.rep("  ", (D.depth or 0) + 1) .. "in " .. event .. ": " .. name .. " closes")
                local closed, why = pcall(deferred)
                if not closed and why ~= D.SKIP then
                    D.note("    refused: " .. tostring(why):sub(1, 120))
                end
            end)
            D.keep("connection", connection, name)
        end)
        if not ok then D.note("    not armed: " .. tostring(err):sub(1, 120)) end
    end
    walk(r, hosts)
end

-- Records' handles, nils left out.
local function handles(...)
    local list = {}
    for i = 1, select("#", ...) do
        local rec = select(i, ...)
        if rec then list[#list + 1] = rec.h or rec end
    end
    return list
end

local function ring(name, weight, fn)
    D.op(name, weight, fn)
end

-- --- The tree parent ----------------------------------------------------------------

-- An entity under itself, its child, a deeper descendant; or its ancestor
-- under it or under its descendant.
ring("ring attach descendant", 3, function(r)
    local top, low
    if wantFresh(r) then
        local list = chain(r, r.range(1, 4))
        top, low = list[1], list[#list]
    else
        top = D.target(r, "entity")
        local downs = descendants(top.h)
        low = #downs > 0 and recOf(r.pick(downs), "descendant") or top
    end
    local what = r.int(4)
    D.note("    " .. D.desc(top) .. " and " .. D.desc(low) .. " " .. what)
    local steps = {}
    if what == 1 then
        steps[1] = function() top.h:attachTo(top.h) end
    elseif what == 2 then
        steps[1] = function() top.h:attachTo(low.h) end
    elseif what == 3 then
        -- The ancestor of the top goes under the bottom.
        local up = parentOf(top.h)
        steps[1] = function() D.need(up):attachTo(low.h) end
    else
        -- A new child under the bottom, then the top under it.
        local leaf = fresh(r, low.h)
        steps[1] = function() top.h:attachTo(leaf.h) end
    end
    close(r, "ring attach descendant", steps, handles(top, low))
end)

-- Moves queued in one frame that close a ring between them: each is fine on
-- its own, the tree as it stands.
ring("ring attach pending", 2, function(r)
    local list = {}
    local n = r.range(2, 3)
    for i = 1, n do
        if wantFresh(r, 0.4) then list[i] = fresh(r)
        else list[i] = D.target(r, "entity") end
    end
    D.note("    " .. n .. " entities from " .. D.desc(list[1]))
    local steps = {}
    for i = 1, n do
        local child, parent = list[i], list[i % n + 1]
        steps[i] = function() child.h:attachTo(parent.h) end
    end
    if r.chance(0.3) then
        -- The last move goes under a child of the first instead.
        local leaf = fresh(r, list[1].h)
        steps[n] = function() list[n].h:attachTo(leaf.h) end
    end
    close(r, "ring attach pending", steps, handles(table.unpack(list)))
end)

-- --- The order parent ---------------------------------------------------------------

ring("ring order parent", 3, function(r)
    local a, b, c
    if wantFresh(r) then
        local list = chain(r, 3)
        a, b, c = list[1], list[2], list[3]
    else
        a = D.target(r, "entity")
        local downs = descendants(a.h)
        b = #downs > 0 and recOf(downs[1], "child") or D.target(r, "entity")
        c = #downs > 1 and recOf(r.pick(downs), "descendant") or D.target(r, "entity")
    end
    local what = r.int(7)
    D.note("    " .. D.desc(a) .. " " .. D.desc(b) .. " " .. D.desc(c) .. " " .. what)
    local steps = {}
    if what == 1 then
        steps[1] = function() a.h:setOrderParent(a.h) end
    elseif what == 2 then
        -- Ordered among its own children, or its child among its own.
        steps[1] = function() a.h:setOrderParent(b.h) end
        steps[2] = function() b.h:setOrderParent(c.h) end
    elseif what == 3 then
        -- A descendant ordered among its ancestor's children, and back.
        steps[1] = function() c.h:setOrderParent(a.h) end
        steps[2] = function() a.h:setOrderParent(c.h) end
    elseif what == 4 then
        steps[1] = function() a.h:setOrderParent(b.h) end
        steps[2] = function() b.h:setOrderParent(a.h) end
    elseif what == 5 then
        steps[1] = function() a.h:setOrderParent(b.h) end
        steps[2] = function() b.h:setOrderParent(c.h) end
        steps[3] = function() c.h:setOrderParent(a.h) end
    elseif what == 6 then
        -- The tree and the order together: b ordered under c, then c
        -- moved under b.
        steps[1] = function() b.h:setOrderParent(c.h) end
        steps[2] = function() c.h:attachTo(b.h) end
        steps[3] = function() a.h:setOrderParent(c.h) end
    else
        -- The order parent's own parent ordered under the entity.
        steps[1] = function() c.h:setOrderParent(b.h) end
        steps[2] = function() D.need(parentOf(b.h)):setOrderParent(c.h) end
    end
    if r.chance(0.3) then steps[#steps + 1] = function() a.h:setMinOrder() end end
    close(r, "ring order parent", steps, handles(a, b, c))
end)

-- An entity joins a list bringing entries ordered into it, loses them,
-- leaves; then the owner of that list is moved under an entity that the
-- list draws, and another entity is ordered into it. Each step in a frame
-- of its own (a ticker of the ring's counts them), so the moves queued in
-- the live tree are applied between the steps.
ring("ring order list comes and goes", 2, function(r)
    local a, g, f, o, z
    if wantFresh(r) then
        a, g, f, o, z = fresh(r), fresh(r), fresh(r), fresh(r), fresh(r)
    else
        a, g, f, o, z = D.target(r, "entity"), D.target(r, "entity"), D.target(r, "entity"),
                        D.target(r, "entity"), D.target(r, "entity")
    end
    D.note("    " .. D.desc(a) .. " " .. D.desc(g) .. " " .. D.desc(f) .. " " .. D.desc(o) .. " " .. D.desc(z))
    local steps = {
        function() g.h:setOrderParent(a.h) f.h:setOrderParent(o.h) o.h:attachTo(a.h) end,
        function() f.h:setOrderParent(nil) o.h:attachTo(getGameRoot()) end,
        function() a.h:attachTo(g.h) end,
        function() z.h:setOrderParent(a.h) end,
    }
    if r.chance(0.3) then
        -- The entries leave by their own destruction instead.
        steps[2] = function() f.h:destroy() o.h:attachTo(getGameRoot()) end
    end
    -- The handler draws from a generator of its own (it fires frames later).
    local hr = D.rng(r.next())
    local ticker = CreateEntity()
    ticker:attachTo(getGameRoot())
    local n = 0
    local connection = ticker.onUpdate:add(function()
        n = n + 1
        if n > #steps then
            ticker:destroy()
            return
        end
        D.note(string.rep("  ", (D.depth or 0) + 1) .. "ring order list comes and goes: step " .. n)
        local ok, err = pcall(steps[n])
        if not ok and err ~= D.SKIP then D.note("    step " .. n .. " refused: " .. tostring(err):sub(1, 120)) end
        if n == #steps then walk(hr, handles(a, g, z)) end
    end)
    D.keep("connection", connection, "ring order list comes and goes")
end)

-- --- Masks ----------------------------------------------------------------------------

local function mask(rec, by, r)
    return function()
        rec.h:setMaskObject(by.h)
        if r.chance(0.3) then rec.h:setMaskInside(r.bool()) end
    end
end

-- A mask that stops being flagged as one while it still masks: cleared by
-- hand, or by another entity it masked letting go of it. It then draws as
-- any entity, its children too.
local function unflag(m, r)
    return function()
        if r.bool() then
            m.h:setIsMask(false)
        else
            local other = fresh(r)
            other.h:setMaskObject(m.h)
            other.h:setMaskObject(nil)
        end
    end
end

-- The four lines: a panel in view, one of its children, an entity the panel
-- masks, and the child masked by the panel as well.
ring("ring mask four lines", 3, function(r)
    local panel, icon, hud
    if wantFresh(r) then
        panel = fresh(r)
        icon = fresh(r)
        hud = r.chance(0.7) and fresh(r) or fresh(r, panel.h)
    else
        panel = D.target(r, "rendered")
        icon = D.target(r, "rendered")
        hud = D.target(r, "rendered")
    end
    D.note("    panel " .. D.desc(panel) .. " icon " .. D.desc(icon) .. " hud " .. D.desc(hud))
    close(r, "ring mask four lines", {
        function() icon.h:attachTo(panel.h) end,
        mask(hud, panel, r),
        mask(icon, panel, r),
    }, handles(panel, icon, hud))
end)

-- An entity masked by its own ancestor (its parent or one further up),
-- which now and then stops being flagged as a mask.
ring("ring mask ancestor", 2, function(r)
    local rec, up
    if wantFresh(r) then
        local list = chain(r, r.range(2, 4))
        rec, up = list[#list], list[r.int(#list - 1)]
    else
        local found, ancestor = poolWithAncestor(r)
        rec, up = D.need(found), recOf(ancestor, "ancestor")
    end
    D.note("    " .. D.desc(rec) .. " by " .. D.desc(up))
    local steps = {mask(rec, up, r)}
    -- The ancestor masked as well, by another of its children.
    if r.chance(0.3) then steps[#steps + 1] = mask(fresh(r, up.h), up, r) end
    if r.chance(0.5) then steps[#steps + 1] = unflag(up, r) end
    close(r, "ring mask ancestor", steps, handles(rec, up))
end)

-- An entity masked by its own descendant, whose children it masks.
ring("ring mask descendant", 2, function(r)
    local rec, down
    if wantFresh(r) then
        local list = chain(r, r.range(2, 3))
        rec, down = list[1], list[#list]
    else
        local found, d = poolWithDescendant(r)
        rec, down = D.need(found), recOf(d, "descendant")
    end
    D.note("    " .. D.desc(rec) .. " by " .. D.desc(down))
    local steps = {mask(rec, down, r)}
    if r.chance(0.6) then
        local leaf = fresh(r, down.h)
        steps[#steps + 1] = mask(leaf, rec, r)
    end
    if r.chance(0.5) then steps[#steps + 1] = unflag(down, r) end
    if r.chance(0.3) then steps[#steps + 1] = unflag(rec, r) end
    close(r, "ring mask descendant", steps, handles(rec, down))
end)

-- An entity masked by itself, and its child by it.
ring("ring mask self", 1, function(r)
    local rec = wantFresh(r) and fresh(r) or D.target(r, "rendered")
    D.note("    " .. D.desc(rec))
    local steps = {mask(rec, rec, r)}
    if r.chance(0.5) then steps[#steps + 1] = mask(fresh(r, rec.h), rec, r) end
    if r.chance(0.5) then steps[#steps + 1] = unflag(rec, r) end
    close(r, "ring mask self", steps, handles(rec))
end)

-- Two or three masks in a ring through their children: a child of each is
-- masked by the next, and an entity in view by the first; or the masks
-- mask each other directly.
ring("ring mask chain", 3, function(r)
    local n = r.range(2, 3)
    local masks, kids = {}, {}
    local made = wantFresh(r, 0.7)
    for i = 1, n do
        masks[i] = made and fresh(r) or D.target(r, "rendered")
        local downs = made and {} or only(descendants(masks[i].h, 12), isRendered)
        if #downs > 0 and r.chance(0.5) then
            kids[i] = recOf(r.pick(downs), "mask's child")
        else
            kids[i] = fresh(r, masks[i].h)
            -- Now and then a grandchild carries the link.
            if r.chance(0.3) then kids[i] = fresh(r, kids[i].h) end
        end
    end
    local hud = made and fresh(r) or D.target(r, "rendered")
    local direct = r.chance(0.25)
    D.note("    " .. n .. " masks from " .. D.desc(masks[1]) .. (direct and " directly" or ""))
    local steps = {mask(hud, masks[1], r)}
    for i = 1, n do
        local following = masks[i % n + 1]
        steps[#steps + 1] = mask(direct and masks[i] or kids[i], following, r)
    end
    close(r, "ring mask chain", steps, handles(hud, masks[1], kids[1]))
end)

-- A render target as the mask: of its own child, of an entity whose
-- sibling it is, of its parent; or masked by its own child.
ring("ring mask render target", 2, function(r)
    local t
    if wantFresh(r, 0.7) then
        local target = CreateRTTEntity(r.range(8, 64), r.range(8, 64))
        target:setPosition(Vector2f(r.real(150, 850), r.real(120, 600)))
        target:attachTo(getGameRoot())
        t = D.add(target, "rtt", "ring")
    else
        t = D.target(r, "rtt")
    end
    local kid = fresh(r, t.h)
    local what = r.int(5)
    D.note("    " .. D.desc(t) .. " " .. what)
    local steps
    if what == 1 then
        steps = {mask(kid, t, r)}
    elseif what == 2 then
        -- The four lines with a render target for the panel.
        local hud = fresh(r)
        steps = {mask(hud, t, r), mask(kid, t, r)}
    elseif what == 3 then
        local up = fresh(r)
        steps = {function() t.h:attachTo(up.h) end, mask(up, t, r)}
    elseif what == 4 then
        steps = {mask(t, kid, r), mask(fresh(r, kid.h), t, r)}
    else
        -- A render target under a mask whose other child it masks.
        local m = fresh(r)
        local other = fresh(r, m.h)
        steps = {function() t.h:attachTo(m.h) end, mask(other, t, r), mask(kid, m, r)}
    end
    if r.chance(0.3) then
        steps[#steps + 1] = function()
            t.h:setManuallyUpdated(true)
            t.h:manuallyUpdate()
        end
    end
    close(r, "ring mask render target", steps, handles(t, kid))
end)

-- A masked entity ordered among its mask's children, or among its own.
ring("ring mask order parent", 1.5, function(r)
    local m, hud
    if wantFresh(r) then
        m, hud = fresh(r), fresh(r)
        fresh(r, m.h)
    else
        m, hud = D.target(r, "rendered"), D.target(r, "rendered")
    end
    local what = r.int(3)
    D.note("    " .. D.desc(hud) .. " by " .. D.desc(m) .. " " .. what)
    local steps = {mask(hud, m, r)}
    if what == 1 then
        steps[2] = function() hud.h:setOrderParent(m.h) end
    elseif what == 2 then
        -- A child of another entity, ordered under the mask it is masked by.
        local other = fresh(r, fresh(r).h)
        steps[2] = mask(other, m, r)
        steps[3] = function() other.h:setOrderParent(m.h) end
    else
        -- The mask ordered among the masked entity's children.
        fresh(r, hud.h)
        steps[2] = function() m.h:setOrderParent(hud.h) end
    end
    close(r, "ring mask order parent", steps, handles(m, hud))
end)

-- Masks through a composition: a sequence masked by one of its elements, an
-- element by its sequence, an element's child by the sequence.
ring("ring mask composition", 1.5, function(r)
    local s
    if wantFresh(r, 0.7) then
        local made = CreateCompositionSequence()
        made:setDuration(r.real(0.5, 2))
        made:setActive(true)
        made:show()
        made:setPosition(Vector2f(r.real(150, 850), r.real(120, 600)))
        made:attachTo(getGameRoot())
        made:play()
        s = D.add(made, "sequence", "ring")
    else
        s = D.target(r, "sequence")
    end
    local e = CreateCompositionElement(r.chance(0.7) and PICTURE or "")
    e:setVisibleElement(true)
    local erec = D.add(e, "element", "ring")
    local what = r.int(3)
    D.note("    " .. D.desc(s) .. " " .. D.desc(erec) .. " " .. what)
    local steps = {function() s.h:addElement(e) end}
    if what == 1 then
        steps[2] = mask(s, erec, r)
    elseif what == 2 then
        steps[2] = mask(erec, s, r)
    else
        local kid = fresh(r, e)
        steps[2] = mask(kid, s, r)
        steps[3] = function() s.h:attachTo(e) end
    end
    close(r, "ring mask composition", steps, handles(s, erec))
end)

-- --- Compositions ---------------------------------------------------------------------

local function sequence(r)
    if not wantFresh(r, 0.6) then return D.target(r, "sequence") end
    local s = CreateCompositionSequence()
    s:setDuration(r.real(0.5, 2))
    s:setCyclic(r.bool())
    s:setActive(true)
    s:show()
    s:setPosition(Vector2f(r.real(150, 850), r.real(120, 600)))
    if r.chance(0.7) then s:attachTo(getGameRoot()) end
    s:play()
    return D.add(s, "sequence", "ring")
end

local function element(r, name)
    local e = CreateCompositionElement(r.chance(0.6) and PICTURE or "")
    e:setName(name)
    return D.add(e, "element", "ring")
end

-- A sequence in itself, two or three in each other, a sequence under one of
-- its elements (or a child of one) in the tree, a container's sequences in
-- each other.
ring("ring sequence", 2, function(r)
    local what = r.int(6)
    local a, b, c = sequence(r), sequence(r), sequence(r)
    D.note("    " .. D.desc(a) .. " " .. D.desc(b) .. " " .. D.desc(c) .. " " .. what)
    local steps
    if what == 1 then
        steps = {function() a.h:addElement(a.h) end}
    elseif what == 2 then
        steps = {function() a.h:addElement(b.h) end, function() b.h:addElement(a.h) end}
    elseif what == 3 then
        steps = {function() a.h:addElement(b.h) end, function() b.h:addElement(c.h) end,
                 function() c.h:addElement(a.h) end}
    elseif what == 4 then
        local e = element(r, "hat")
        steps = {function() a.h:addElement(e.h) end, function() a.h:attachTo(e.h) end}
    elseif what == 5 then
        local e = element(r, "body")
        local kid = fresh(r, e.h)
        steps = {function() a.h:addElement(e.h) end, function() a.h:attachTo(kid.h) end,
                 function() b.h:addElement(a.h) end}
    else
        local container = CreateCompositionContainer("Data/Scripts/Compositions/Scene.lua")
        container:attachTo(getGameRoot())
        D.add(container, "container", "ring")
        local walking, showing = container:getComposition("walk"), container:getComposition("show")
        steps = {
            function() D.need(walking):addElement(D.need(showing)) end,
            function() D.need(showing):addElement(D.need(walking)) end,
            function() container:attachTo(D.need(walking)) end,
        }
    end
    close(r, "ring sequence", steps, handles(a, b))
end)

-- Elements that move with each other: itself, a pair, three, a sequence
-- with its own element, and the same by names.
ring("ring element parent", 1.5, function(r)
    local s = sequence(r)
    local names = {"hat", "body", "film"}
    local list = {}
    for i = 1, 3 do
        list[i] = element(r, names[i])
        pcall(function() s.h:addElement(list[i].h) end)
    end
    local what = r.int(6)
    D.note("    " .. D.desc(s) .. " " .. what)
    local a, b, c = list[1].h, list[2].h, list[3].h
    local steps
    if what == 1 then
        steps = {function() a:setParentElement(a) end}
    elseif what == 2 then
        steps = {function() a:setParentElement(b) end, function() b:setParentElement(a) end}
    elseif what == 3 then
        steps = {function() a:setParentElement(b) end, function() b:setParentElement(c) end,
                 function() c:setParentElement(a) end}
    elseif what == 4 then
        steps = {function() a:setParentElement(s.h) end, function() s.h:setParentElement(a) end}
    elseif what == 5 then
        steps = {function() s.h:registerParentInfo("hat", "body") end,
                 function() s.h:registerParentInfo("body", "film") end,
                 function() s.h:registerParentInfo("film", r.pick({"hat", "film"})) end}
    else
        -- A pair, then one of them dropped from the sequence: the other
        -- keeps its link.
        steps = {function() a:setParentElement(b) end, function() b:setParentElement(a) end,
                 function() b:destroy() end}
    end
    if r.chance(0.5) then steps[#steps + 1] = function() s.h:rewind(r.real(0, 1)) end end
    close(r, "ring element parent", steps, handles(s, list[1], list[2]))
end)

-- --- Credits --------------------------------------------------------------------------

-- A roll given itself, or one of its ancestors, as a line; or moved under
-- one of its own lines.
ring("ring credits", 1, function(r)
    local c
    if wantFresh(r, 0.7) then
        local made = CreateCredits()
        made:setAreaSize(r.range(50, 200), r.range(50, 200))
        made:setPosition(Vector2f(r.real(150, 850), r.real(120, 600)))
        c = D.add(made, "credits", "ring")
    else
        c = D.target(r, "credits")
    end
    local what = r.int(4)
    D.note("    " .. D.desc(c) .. " " .. what)
    local steps
    if what == 1 then
        steps = {function() c.h:addEntity(c.h) end}
    elseif what == 2 then
        local up = fresh(r)
        steps = {function() c.h:attachTo(up.h) end, function() c.h:addEntity(up.h) end}
    elseif what == 3 then
        local line = fresh(r)
        steps = {function() c.h:addEntity(line.h) end, function() c.h:attachTo(line.h) end}
    else
        steps = {function()
            local field = CreditsField()
            field.entity = r.chance(0.6) and c.h or D.need(parentOf(c.h))
            field.kind = 2
            c.h:addField(field)
            c.h:addPerson("after")
        end}
    end
    close(r, "ring credits", steps, handles(c))
end)

-- --- Looks ----------------------------------------------------------------------------

local STATES = {"CursorDefault", "CursorActive", "DriverState"}

-- A cursor given as a look a sprite it sits under, a sprite another cursor
-- or a button shows, or its own look moved above it.
ring("ring cursor look", 1.5, function(r)
    -- The mouse's cursor when the pool holds none (it is locked: moving it
    -- is refused, but its looks are the script's).
    local cursor = D.pick(r, "cursor")
    if not cursor or r.chance(0.3) then cursor = D.need(recOf(GetCursorEntity(), "mouse cursor")) end
    local what = r.int(4)
    local state = r.pick(STATES)
    D.note("    " .. D.desc(cursor) .. " " .. state .. " " .. what)
    local steps
    if what == 1 then
        local s = fresh(r)
        steps = {function() cursor.h:attachTo(s.h) end,
                 function() cursor.h:setSpriteCursor(state, s.h) end}
    elseif what == 2 then
        local s = fresh(r)
        steps = {function() cursor.h:setSpriteCursor(state, s.h) end,
                 function() cursor.h:attachTo(s.h) end}
    elseif what == 3 then
        local other = D.target(r, "cursor")
        local s = fresh(r)
        steps = {function() other.h:setSpriteCursor(r.pick(STATES), s.h) end,
                 function() cursor.h:setSpriteCursor(state, s.h) end,
                 function() other.h:attachTo(s.h) end}
    else
        local b = D.target(r, "button")
        steps = {function() cursor.h:setSpriteCursor(state, D.need(b.h:getStateUpSprite())) end,
                 function() b.h:attachTo(cursor.h) end}
    end
    close(r, "ring cursor look", steps, handles(cursor))
end)

local function button(r)
    if not wantFresh(r, 0.6) then return D.target(r, "button") end
    local b = CreateButtonEntity(D.quad(r), D.quad(r), D.quad(r))
    b:setPosition(Vector2f(r.real(150, 850), r.real(120, 600)))
    return D.add(b, "button", "ring")
end

local LOOKS = {"setSpriteOnStateUp", "setSpriteOnStateOver", "setSpriteOnStateDown"}

-- A control given its own ancestor or descendant as a look, another
-- control's look, a look of its own for another state; or moved under its
-- own look; and controls made of one sprite several times.
ring("ring control look", 3, function(r)
    local what = r.int(7)
    local setter = r.pick(LOOKS)
    local steps, hosts
    if what <= 5 then
        local b = button(r)
        D.note("    " .. D.desc(b) .. " " .. setter .. " " .. what)
        hosts = handles(b)
        if what == 1 then
            local up = fresh(r)
            steps = {function() b.h:attachTo(up.h) end, function() b.h[setter](b.h, up.h) end}
        elseif what == 2 then
            local kid = fresh(r, b.h)
            steps = {function() b.h[setter](b.h, kid.h) end}
        elseif what == 3 then
            steps = {function() b.h[setter](b.h, D.need(b.h:getStateDownSprite())) end,
                     function() b.h:setSpriteOnStateDown(D.need(b.h:getStateUpSprite())) end}
        elseif what == 4 then
            steps = {function() b.h:attachTo(D.need(b.h:getStateUpSprite())) end}
        else
            -- A button inside another's look, given the outer one's look.
            local outer = button(r)
            steps = {function() b.h:attachTo(D.need(outer.h:getStateUpSprite())) end,
                     function() b.h[setter](b.h, D.need(outer.h:getStateUpSprite())) end,
                     function() outer.h:setSpriteOnStateOver(D.need(b.h:getStateOverSprite())) end}
        end
    else
        local s = fresh(r)
        local kid = fresh(r, s.h)
        local control
        if what == 6 then
            local kind = r.int(3)
            D.note("    one sprite " .. D.desc(s) .. " " .. kind)
            if kind == 1 then control = D.add(CreateButtonEntity(s.h, s.h, kid.h), "button", "ring")
            elseif kind == 2 then control = D.add(createCheckBoxEntity(s.h, s.h), "checkbox", "ring")
            else control = D.add(createSliderEntity(s.h, kid.h), "slider", "ring") end
        else
            D.note("    a slider's knob its bar's parent " .. D.desc(s))
            control = D.add(createSliderEntity(kid.h, s.h), "slider", "ring")
        end
        hosts = handles(control, s)
        steps = {function() control.h:attachTo(r.chance(0.5) and s.h or kid.h) end}
    end
    close(r, "ring control look", steps, hosts)
end)

-- --- Windows ---------------------------------------------------------------------------

-- A window as its own control, its layer as its control, two windows each
-- the other's control (one inside the other), a layer under its own window,
-- a window brought to the top of a layer that is not its own.
ring("ring window", 3, function(r)
    local layer, w
    if wantFresh(r, 0.6) then
        local l = CreateWindowLayerEntity()
        layer = D.add(l, "layer", "ring")
        w = D.add(l:createWindow(), "window", "ring")
    else
        w = D.target(r, "window")
        layer = recOf(D.need(parentOf(w.h)), "window's parent")
    end
    local what = r.int(6)
    D.note("    " .. D.desc(w) .. " in " .. D.desc(layer) .. " " .. what)
    local steps
    if what == 1 then
        steps = {function() w.h:registerControl(w.h) end,
                 function() w.h:switchControlFocus(w.h, nil) end}
    elseif what == 2 then
        steps = {function() w.h:registerControl(layer.h) end,
                 function() w.h:switchControlFocus(layer.h, nil) end}
    elseif what == 3 then
        local innerLayer = CreateWindowLayerEntity()
        D.add(innerLayer, "layer", "ring")
        local inner = D.add(innerLayer:createWindow(), "window", "ring")
        steps = {function() innerLayer:attachTo(w.h) end,
                 function() w.h:registerControl(inner.h) end,
                 function() inner.h:registerControl(w.h) end,
                 function() w.h:switchControlFocus(inner.h, nil) end,
                 function() inner.h:switchControlFocus(w.h, nil) end}
    elseif what == 4 then
        steps = {function() layer.h:attachTo(w.h) end}
    elseif what == 5 then
        local other = CreateWindowLayerEntity()
        D.add(other, "layer", "ring")
        steps = {function() other:attachTo(w.h) end,
                 function() other:setWindowToTop(w.h, nil) end,
                 function() w.h:registerControl(other) end}
    else
        local modal = D.add(CreateModalWindow(), "window", "ring")
        steps = {function() modal.h:registerControl(modal.h) end,
                 function() modal.h:switchControlFocus(modal.h, nil) end,
                 function() Console:setKeyboardFocusFallback(modal.h) end}
    end
    close(r, "ring window", steps, handles(w, layer))
    -- Keys and the wheel walk the chain of focused controls; from a frame
    -- (not a handler) they go out at once.
    if D.pointerReady and (D.depth or 0) == 0 and r.chance(0.6) then
        D.x("xdotool key " .. r.pick({"Tab", "a", "Return", "shift+Tab"}) .. " getmouselocation")
        if r.chance(0.3) then D.x("xdotool click 4 getmouselocation") end
    end
end)

-- --- Scroll views ----------------------------------------------------------------------

-- A scroll view under its own content, two in each other's content, a
-- scroll view's content moved out and the view put under it.
ring("ring scroll view", 1.5, function(r)
    local function view()
        if not wantFresh(r, 0.6) then return D.target(r, "scroll") end
        local v = CreateScrollViewEntity()
        v:setSize(Vector2f(r.range(40, 200), r.range(40, 200)))
        v:setContentSize(Vector2f(r.range(40, 400), r.range(40, 400)))
        v:setPosition(Vector2f(r.real(150, 850), r.real(120, 600)))
        return D.add(v, "scroll", "ring")
    end
    local a = view()
    local content = D.need(a.h:getContent())
    local what = r.int(3)
    D.note("    " .. D.desc(a) .. " " .. what)
    local steps
    if what == 1 then
        steps = {function() a.h:attachTo(content) end}
    elseif what == 2 then
        local b = view()
        steps = {function() a.h:attachTo(D.need(b.h:getContent())) end,
                 function() b.h:attachTo(content) end}
    else
        local up = fresh(r)
        steps = {function() content:attachTo(up.h) end, function() a.h:attachTo(content) end,
                 function() up.h:attachTo(a.h) end}
    end
    if r.chance(0.3) then
        steps[#steps + 1] = function() a.h:setContentPosRatio(Vector2f(r.real(0, 1), r.real(0, 1))) end
    end
    close(r, "ring scroll view", steps, handles(a))
end)

end
