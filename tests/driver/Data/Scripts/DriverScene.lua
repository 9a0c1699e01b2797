-- Scene operations: entities of every 2D class made, attached, reordered,
-- masked, animated and destroyed; effectors, compositions and credits;
-- lists and getter results kept across frames and used later.
return function(D)

local PICTURE = "Data/Textures/bands3.png"
local PARTICLES = {"Data/Particles/fountain.bin", "Data/Particles/short.bin"}

-- New entities land in the game layer; some move on at once.
local function placed(rec, r)
    if not rec then return nil end
    pcall(function()
        if rec.caps.rendered then
            rec.h:setPosition(D.point(r))
        end
        if r.chance(0.35) then
            local parent = D.pick(r, "entity")
            if parent and parent ~= rec then
                D.note("    under " .. D.desc(parent))
                rec.h:attachTo(parent.h)
            end
        end
    end)
    if r.chance(0.7) then D.hook(rec, r) end
    D.note("    made " .. D.desc(rec))
    return rec
end

local function quad(r)
    local s = CreateSpriteEntity("")
    s:setSize(r.range(4, 120), r.range(4, 120))
    s:setColor(r.real(0, 1), r.real(0, 1), r.real(0, 1), r.real(0.2, 1))
    return s
end
D.quad = quad

local function creator(name, weight, make)
    D.op("make " .. name, weight, function(r)
        if D.full() then error(D.SKIP) end
        placed(make(r), r)
    end)
end
D.creator = creator

creator("entity", 4, function() return D.add(CreateEntity(), "entity") end)
creator("rendered object", 3, function() return D.add(CreateRenderedObject(), "rendered") end)
creator("quad", 8, function(r) return D.add(quad(r), "sprite") end)
creator("picture", 3, function(r)
    local s = r.chance(0.5) and CreateSpriteEntity(PICTURE) or CreateSpriteEntityInstant(PICTURE)
    if r.chance(0.5) then
        s:setAnimationFrameSize(16, 16)
        s:setFPS(r.range(0, 30))
        s:setMode(r.pick({0, 1, 2, 4, 6}))
        s:play()
    end
    return D.add(s, "picture")
end)
creator("nine patch", 1, function()
    local s = CreateNinePatchSpriteEntity(PICTURE)
    s:setInsets(4, 4, 12, 12)
    return D.add(s, "ninepatch")
end)
creator("text", 3, function(r)
    local t = CreateTextEntity()
    t:setText(r.pick({"driver", "a\nb", "", "long text that wraps around"}))
    if r.chance(0.3) then t:setBounds(r.range(0, 80), r.range(0, 40)) end
    return D.add(t, "text")
end)
creator("particles", 2, function(r)
    local p = CreateParticleEntity()
    p:setParticle(r.pick(PARTICLES), r.chance(0.5) and PICTURE or "")
    if r.chance(0.5) then p:setLifetime(r.real(0.1, 2)) end
    p:fire()
    return D.add(p, "particle")
end)
creator("zoom", 1, function() return D.add(CreateZoomEntity(), "zoom") end)
creator("render target", 1, function(r)
    local t = CreateRTTEntity(r.range(8, 64), r.range(8, 64))
    t:attachTo(getGameRoot())
    return D.add(t, "rtt")
end)
creator("credits", 1, function(r)
    local c = CreateCredits()
    c:setAreaSize(r.range(50, 200), r.range(50, 200))
    c:setSpeed(r.real(1, 40))
    c:addSection("Driver")
    c:addPerson("Seed " .. D.seed)
    return D.add(c, "credits")
end)
creator("composition", 2, function(r)
    local container = CreateCompositionContainer("Data/Scripts/Compositions/Scene.lua")
    local rec = D.add(container, "container")
    for _, name in ipairs({"walk", "show"}) do
        local s = container:getComposition(name)
        if s and r.chance(0.7) then
            local srec = D.add(s, "sequence")
            s:setActive(true)
            s:show()
            s:play()
            if r.chance(0.5) then D.hook(srec, r, 1) end
        end
    end
    return rec
end)
creator("sequence", 2, function(r)
    local s = CreateCompositionSequence()
    for _ = 1, r.range(0, 3) do
        local e = CreateCompositionElement(r.pick({"", PICTURE, "Data/Video/colours.webm"}))
        e:setName("element " .. r.int(4))
        e:getEffector():setKey(r.range(1, 7), r.real(0, 1), r.real(0, 2))
        D.add(e, "element")
        s:addElement(e)
    end
    s:setDuration(r.real(0, 2))
    s:setCyclic(r.bool())
    s:setActive(true)
    s:show()
    if r.chance(0.6) then s:attachTo(getGameRoot()) end
    s:play()
    return D.add(s, "sequence")
end)

-- --- Tree ---------------------------------------------------------------------------

-- Parents come from the pool, the engine's entities or a kept list.
local function parentFor(r, child)
    local parent = D.pick(r, "entity")
    if parent == child and r.chance(0.7) then parent = D.pick(r, "entity") end
    return parent
end

D.op("attach", 14, function(r)
    local child = D.target(r, "entity")
    local parent = D.need(parentFor(r, child))
    D.note("    " .. D.desc(child) .. " -> " .. D.desc(parent))
    child.h:attachTo(parent.h)
end)

D.op("attach under own child", 1, function(r)
    local rec = D.target(r, "entity")
    local kids = rec.h:getChilds()
    if kids:size() == 0 then error(D.SKIP) end
    local kid = kids:get(r.int(kids:size()) - 1)
    D.note("    " .. D.desc(rec) .. " under its child")
    rec.h:attachTo(kid)
end)

D.op("destroy", 9, function(r)
    local rec = D.target(r, "entity", "cursor")
    D.note("    " .. D.desc(rec))
    rec.h:destroy()
end)

-- Cursors a screen focus follows: the mouse's (locked) and the touches'.
D.op("destroy cursor", 1.5, function(r)
    local rec = D.target(r, "cursor")
    D.note("    " .. D.desc(rec))
    rec.h:destroy()
end)

D.op("destroy children", 3, function(r)
    local rec = D.target(r, "entity")
    D.note("    " .. D.desc(rec))
    rec.h:destroyChilds()
end)

D.op("destroy effectors", 2, function(r)
    local rec = D.target(r, "entity")
    D.note("    " .. D.desc(rec))
    rec.h:destroyEffectors()
end)

-- What a script does to entities it did not make: a control's parts, the
-- engine's layers, the grave, the cursor, the console.
D.op("unlock and destroy", 3, function(r)
    local rec = r.chance(0.5) and r.pick(D.engine) or D.target(r, "entity")
    rec = D.need(rec)
    D.note("    " .. D.desc(rec))
    rec.h:setLocked(false)
    if r.chance(0.8) then rec.h:destroy() else rec.h:attachTo(D.target(r, "entity").h) end
end)

D.op("lock", 2, function(r)
    local rec = D.target(r, "entity")
    D.note("    " .. D.desc(rec))
    rec.h:setLocked(r.bool())
end)

D.op("activity", 6, function(r)
    local rec = D.target(r, "entity")
    local on = r.chance(0.55)
    D.note("    " .. D.desc(rec) .. " " .. tostring(on))
    rec.h:setActive(on)
end)

D.op("visibility", 6, function(r)
    local rec = D.target(r, "entity")
    local what = r.int(3)
    D.note("    " .. D.desc(rec) .. " " .. what)
    if what == 1 then rec.h:show() elseif what == 2 then rec.h:hide() else rec.h:setVisible(r.bool()) end
end)

D.op("order", 4, function(r)
    local rec = D.target(r, "entity")
    local what = r.int(5)
    D.note("    " .. D.desc(rec) .. " " .. what)
    if what == 1 then rec.h:setOrder(r.real(-5, 5))
    elseif what == 2 then rec.h:setMaxOrder()
    elseif what == 3 then rec.h:setMinOrder()
    elseif what == 4 then
        local other = D.pick(r, "entity")
        rec.h:setOrderParent(other and other.h or nil)
    else D.adopt(rec.h:getOrderParent(), "order parent") end
end)

D.op("rename", 2, function(r)
    local rec = D.target(r, "entity")
    rec.h:setName(r.pick({"alpha", "beta", "driver", "Entity", "game", "hat"}))
end)

D.op("find by name", 2, function(r)
    local rec = D.target(r, "entity")
    local name = r.pick({"alpha", "beta", "hat", "body", "film", "quad", "Console layer",
                         "Service_layer", "Hierarch.WL", "driver ticker game"})
    D.note("    in " .. D.desc(rec) .. " " .. name)
    D.adopt(rec.h:getEntityNamed(name), "named " .. name)
end)

D.op("keep parent", 2, function(r)
    local rec = D.target(r, "entity")
    D.adopt(rec.h:getParent(), "parent of " .. D.desc(rec))
end)

D.op("ancestry", 1, function(r)
    local a, b = D.target(r, "entity"), D.target(r, "entity")
    a.h:hasParent(b.h)
    a.h:isGlobalActive()
    a.h:isGlobalVisible()
end)

-- A copy of pointers is not a copy: the list is kept and read frames later.
D.op("keep children", 4, function(r)
    local rec = D.target(r, "entity")
    D.note("    of " .. D.desc(rec))
    D.keep("list", rec.h:getChilds(), "children of " .. D.desc(rec))
end)

D.op("use kept list", 5, function(r)
    local kept = D.need(D.kept1(r, "list"))
    local list = kept.v
    local n = list:size()
    D.note("    list " .. kept.id .. " (" .. kept.label .. ") size " .. n)
    if n == 0 then return end
    local h = list:get(r.int(n) - 1)
    local what = r.int(6)
    D.note("    element use " .. what)
    if what == 1 then h:getName()
    elseif what == 2 then h:setName("from list")
    elseif what == 3 then D.adopt(h, "list element")
    elseif what == 4 then h:destroy()
    elseif what == 5 then h:attachTo(D.target(r, "entity").h)
    else h:getChilds() end
end)

D.op("properties", 2, function(r)
    local rec = D.target(r, "entity")
    D.note("    " .. D.desc(rec))
    rec.h.properties = r.chance(0.5) and D.finalizerTable(r) or {seed = D.seed, rec = rec.h}
end)

D.op("hook", 4, function(r)
    local rec = D.target(r, "entity")
    D.note("    " .. D.desc(rec))
    D.hook(rec, r, 1)
end)

-- --- Rendered objects -----------------------------------------------------------------

D.op("mask", 6, function(r)
    local rec = D.target(r, "rendered")
    local mask = D.pick(r, "rendered")
    D.note("    " .. D.desc(rec) .. " through " .. D.desc(mask))
    if mask and r.chance(0.8) then
        mask.h:setIsMask(true)
        rec.h:setMaskObject(mask.h)
        if r.chance(0.5) then rec.h:setMaskInside(r.bool()) end
    else
        rec.h:setMaskObject(nil)
    end
end)

D.op("transform", 6, function(r)
    local rec = D.target(r, "rendered")
    local h = rec.h
    local what = r.int(8)
    D.note("    " .. D.desc(rec) .. " " .. what)
    if what == 1 then h:setPosition(D.point(r))
    elseif what == 2 then h:setScale(r.real(-2, 3))
    elseif what == 3 then h:setRotationDeg(r.real(-360, 360))
    elseif what == 4 then h:setOpacity(r.real(-0.2, 1.2))
    elseif what == 5 then h:setColor(r.real(0, 1), r.real(0, 1), r.real(0, 1), r.real(0, 1))
    elseif what == 6 then h:setScrPosition(D.point(r))
    elseif what == 7 then h:setBlend(r.range(0, 5))
    else h:setHotSpot(r.real(-20, 20), r.real(-20, 20)) end
end)

D.op("scissor", 2, function(r)
    local rec = D.target(r, "rendered")
    if r.chance(0.3) then rec.h:setScissorBox(0, 0, 0, 0)
    else rec.h:setScissorBox(r.range(-60, 0), r.range(-60, 0), r.range(0, 60), r.range(0, 60)) end
end)

D.op("bounding box", 1, function(r)
    local rec = D.target(r, "rendered")
    if r.bool() then rec.h:calculateBoundingBoxFromChildren()
    else rec.h:setBoundingBox(Rectanglef(r.range(1, 90), r.range(1, 90))) end
end)

D.op("shader", 1, function(r)
    local rec = D.target(r, "rendered")
    if not D.shader then D.shader = CreateShader("Data/Shaders/plain.shader") end
    rec.h:setShader(r.chance(0.7) and D.shader or nil)
    if r.chance(0.1) then DestroyShader(D.shader) end
end)

D.op("keep surface", 2, function(r)
    local rec = D.target(r, "rendered")
    D.keep("surface", rec.h:getSurface(0), "surface of " .. D.desc(rec))
end)

D.op("use kept surface", 2, function(r)
    local kept = D.need(D.kept1(r, "surface"))
    local points = vector_Vector2f()
    for _ = 1, r.range(0, 4) do points:push_back(Vector2f(r.real(-20, 20), r.real(-20, 20))) end
    D.note("    surface " .. kept.id)
    if r.bool() then kept.v:setVertices(points) else kept.v:setTexCoords(points) end
end)

D.op("keep texture", 2, function(r)
    local rec = D.target(r, "rendered")
    D.keep("texture", rec.h:getTexture(), "texture of " .. D.desc(rec))
end)

D.op("use kept texture", 2, function(r)
    local kept = D.need(D.kept1(r, "texture"))
    D.note("    texture " .. kept.id)
    local tex = kept.v
    if r.chance(0.4) then
        local pixels = tex:extractContent()
        D.keep("pixels", pixels)
        if r.bool() then tex:updateContent(pixels) end
    else
        tex:getOriginalWidth()
        tex:isReady()
    end
end)

D.op("geometry", 2, function(r)
    local a, b = D.target(r, "sprite"), D.target(r, "sprite")
    local what = r.int(5)
    D.note("    " .. D.desc(a) .. " " .. D.desc(b) .. " " .. what)
    if what == 1 then isSpriteIntersection(a.h, b.h)
    elseif what == 2 then isSpriteRectIntersection(a.h, b.h)
    elseif what == 3 then isPointInSprite(a.h, D.point(r))
    elseif what == 4 then reflectSpriteAtLine(a.h, D.point(r), D.point(r))
    else getEntityTreeTexturesMemoryUsage(a.h) end
end)

D.op("render to file", 1, function(r)
    local rec = D.target(r, "rendered")
    D.note("    " .. D.desc(rec))
    renderToFile(rec.h, "driver.png", Vector2f(r.range(1, 64), r.range(1, 64)))
end)

-- --- Sprites, texts, particles, zooms, render targets ----------------------------------

D.op("sprite frames", 5, function(r)
    local rec = D.target(r, "sprite")
    local h = rec.h
    local what = r.int(9)
    D.note("    " .. D.desc(rec) .. " " .. what)
    if what == 1 then h:play()
    elseif what == 2 then h:stop()
    elseif what == 3 then h:setFPS(r.range(0, 60))
    elseif what == 4 then h:setMode(r.pick({0, 1, 2, 4, 5, 6}))
    elseif what == 5 then h:setFrame(r.range(0, 8))
    elseif what == 6 then h:rewind(r.bool())
    elseif what == 7 then h:setAnimationFrameSize(r.range(1, 32), r.range(1, 32))
    elseif what == 8 then h:setTexture(r.chance(0.7) and PICTURE or "")
    else h:setSize(r.range(0, 100), r.range(0, 100)) end
end)

D.op("text", 2, function(r)
    local rec = D.target(r, "text")
    if r.bool() then rec.h:setText(r.pick({"", "x", "two\nlines", string.rep("w", 40)}))
    else rec.h:setBounds(r.range(0, 100), r.range(0, 50)) end
end)

D.op("particles", 2, function(r)
    local rec = D.target(r, "particle")
    local what = r.int(3)
    if what == 1 then rec.h:fire()
    elseif what == 2 then rec.h:stopParticle(r.bool())
    else rec.h:setParticle(r.pick(PARTICLES), PICTURE) end
end)

D.op("zoom", 1, function(r)
    local rec = D.target(r, "zoom")
    if r.bool() then rec.h:performZoomToPoint(D.point(r), r.real(0.5, 4)) else rec.h:resetZoom() end
end)

D.op("render target", 1, function(r)
    local rec = D.target(r, "rtt")
    if r.bool() then rec.h:setManuallyUpdated(r.bool()) else rec.h:manuallyUpdate() end
end)

D.op("credits", 1, function(r)
    local rec = D.target(r, "credits")
    local what = r.int(3)
    if what == 1 then
        local line = D.target(r, "rendered")
        D.note("    " .. D.desc(rec) .. " takes " .. D.desc(line))
        rec.h:addEntity(line.h)
    elseif what == 2 then rec.h:addPerson("p" .. r.int(99))
    else rec.h:addSection("s" .. r.int(99)) end
end)

-- --- Effectors --------------------------------------------------------------------------

D.op("make effector", 5, function(r)
    local three = r.chance(0.2)
    local fx = three and CreateAnimationEffector3D() or CreateAnimationEffector()
    for _ = 1, r.range(1, 4) do fx:setKey(r.range(1, three and 12 or 7), r.real(0, 1.5), r.real(-2, 200)) end
    fx:setMode(r.pick({0, 1, 2, 4, 6}))
    if r.chance(0.3) then fx:setLifeTime(r.real(0, 0.5), r.real(0.5, 1.5)) end
    if r.chance(0.3) then fx:setDestroysOnEnd(true) end
    local rec = D.addEffector(fx, three and "animation3d" or "animation")
    D.hookEffector(rec, r)
    local target = D.pick(r, "entity")
    if target then
        D.note("    " .. D.desc(rec) .. " on " .. D.desc(target))
        if r.bool() then fx:attachTo(target.h) else target.h:addEffector(fx) end
    end
    fx:play()
end)

D.op("effector", 6, function(r)
    local rec = D.eff(r)
    local fx = rec.h
    local what = r.int(11)
    D.note("    " .. D.desc(rec) .. " " .. what)
    if what == 1 then fx:play()
    elseif what == 2 then fx:pause()
    elseif what == 3 then fx:resume()
    elseif what == 4 then fx:destroy()
    elseif what == 5 then fx:attachTo(D.target(r, "entity").h)
    elseif what == 6 then D.target(r, "entity").h:addEffector(fx)
    elseif what == 7 then fx:setToFinish()
    elseif what == 8 then fx:setToStart()
    elseif what == 9 then fx:setCurTime(r.real(0, 2))
    elseif what == 10 then fx:setDestroysOnEnd(r.bool())
    else D.adopt(fx:getTarget(), "effector target") end
end)

-- The grave, where effectors wait, is one of the engine's own entities.
D.setups[#D.setups + 1] = function()
    local fx = CreateAnimationEffector()
    D.addEngine(fx:getTarget(), "rendered", "grave")
    fx:destroy()
end

-- --- Compositions -------------------------------------------------------------------------

D.op("sequence", 4, function(r)
    local rec = D.target(r, "sequence")
    local s = rec.h
    local what = r.int(10)
    D.note("    " .. D.desc(rec) .. " " .. what)
    if what == 1 then
        local e = D.target(r, "element")
        D.note("    adds " .. D.desc(e))
        s:addElement(e.h)
    elseif what == 2 then s:rewind(r.real(0, 3))
    elseif what == 3 then s:rewind(r.bool())
    elseif what == 4 then s:setDuration(r.real(-0.5, 2))
    elseif what == 5 then s:setCyclic(r.bool())
    elseif what == 6 then s:setSpeed(r.real(-1, 4))
    elseif what == 7 then s:play()
    elseif what == 8 then s:stop()
    elseif what == 9 then
        D.adopt(s:getElementByName(r.pick({"body", "hat", "film", "quad", "element 1"})), "element by name")
    else s:registerParentInfo(r.pick({"hat", "quad"}), r.pick({"body", "film", "element 2"})) end
end)

D.op("element", 3, function(r)
    local rec = D.target(r, "element")
    local e = rec.h
    local what = r.int(5)
    D.note("    " .. D.desc(rec) .. " " .. what)
    if what == 1 then
        local other = D.pick(r, "element")
        e:setParentElement(other and other.h or nil)
    elseif what == 2 then e:setVisibleElement(r.bool())
    elseif what == 3 then D.addEffector(e:getEffector(), "animation")
    elseif what == 4 then D.adopt(e:getVideo(), "element video")
    else e:setFrameSynchronizationActive(r.bool()) end
end)

D.op("container", 1, function(r)
    local rec = D.target(r, "container")
    D.adopt(rec.h:getComposition(r.pick({"walk", "show", "none"})), "composition")
end)

end
