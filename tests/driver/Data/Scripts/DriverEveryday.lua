-- What games do every day: pictures swapped under the resting pointer,
-- sound effects played and forgotten, handles met again through lists and
-- getters (one object, one Lua value), values computed by a division by zero, and
-- error values that are not strings.
return function(D)

local PICTURES = {"Data/Textures/bands3.png", "Data/Textures/swap1.png", "Data/Textures/swap2.png",
                  "Data/Textures/swap3.png"}
local SOUNDS = {"Data/Sounds/tone.ogg", "Data/Sounds/blip.wav"}

-- A sprite under the pointer whose picture changes every time this runs:
-- each change may start a load the hit test of the next frame meets.
local swapper = nil

local function pointerPoint()
    local focus = getScreenFocus(0)
    return focus and focus:getScrPosition()
end

D.op("everyday picture swap", 4, function(r)
    if not swapper or swapper.dead or r.chance(0.05) then
        local s = CreateSpriteEntity(r.pick(PICTURES))
        if r.bool() then s:setAnimationFrameSize(16, 16) end
        swapper = D.add(s, "picture", "swapper")
        s.onFocusIn:add(function() s:setTexture(PICTURES[1 + (D.frame % #PICTURES)]) end)
    end
    local s = swapper.h
    local at = pointerPoint()
    if at then s:setPosition(at) end
    s:setTexture(r.pick(PICTURES))
end)

-- Fire and forget: tracks nobody destroys nor keeps.
D.op("everyday sound burst", 2, function(r)
    for _ = 1, r.range(1, 12) do
        CreateSFXTrack(r.pick(SOUNDS)):play()
    end
end)

-- The same object reached again through its parent's list is the same Lua
-- value (a record may share its object with another record: getters adopt
-- what they hand over, so only the list is asked).
D.op("everyday identity", 4, function(r)
    local rec = D.target(r, "entity")
    if rec.dead then return end
    local h = rec.h
    local parent = h:getParent()
    if not parent then return end
    local childs = parent:getChilds()
    for i = 0, childs:size() - 1 do
        local c = childs:get(i)
        if c == h and not rawequal(c, h) then
            D.wrong(D.desc(rec) .. " came back from its parent's list as another Lua value")
        end
    end
end)

-- The same object met through its other ways: a getter asked twice, a
-- notification property, the mouse cursor found in the tree and through its
-- own getter (whichever came first), and a picture whose value the script
-- lets go while a sprite of its own still shows it: the field and the
-- weak-keyed entry put on it are there when the picture is met again after
-- a full collection.
D.op("everyday identity of getters", 2, function(r)
    local rec = D.target(r, "entity")
    if not rec.dead then
        local h = rec.h
        if not rawequal(h.onUpdate, h.onUpdate) then
            D.wrong(D.desc(rec) .. "'s onUpdate came as two Lua values")
        end
        local parent = h:getParent()
        if parent and not rawequal(parent, h:getParent()) then
            D.wrong(D.desc(rec) .. "'s parent came as two Lua values")
        end
    end
    local root = getGameRoot()
    while root:getParent() do root = root:getParent() end
    local ok, cursor, inTree
    if r.bool() then
        ok, cursor = pcall(GetCursorEntity)
        inTree = ok and cursor and root:getEntityNamed(cursor:getName())
    else
        inTree = root:getEntityNamed("CursorEntityPC")
        ok, cursor = pcall(GetCursorEntity)
    end
    if not ok then cursor = nil end
    if cursor and inTree and cursor == inTree and not rawequal(cursor, inTree) then
        D.wrong("the mouse cursor came from the tree and from GetCursorEntity as two Lua values")
    end
    if r.chance(0.25) then
        local s = CreateSpriteEntityInstant(r.pick(PICTURES))
        local picture = s:getTexture()
        local keyed = setmetatable({}, {__mode = "k"})
        picture.driverMark = D.frame
        keyed[picture] = true
        picture = nil
        collectgarbage()
        picture = s:getTexture()
        if picture and (picture.driverMark ~= D.frame or not keyed[picture]) then
            D.wrong("a picture a sprite still shows lost its field or its weak-keyed entry")
        end
        s:destroy()
    end
end)

-- Sizes and volumes computed by a division by zero: refused at once.
local HUGE = {1 / 0, -1 / 0, 1e300, 3e9}

D.op("everyday values", 2, function(r)
    local what = r.int(4)
    local value = r.pick(HUGE)
    D.note("    " .. what .. " " .. tostring(value))
    local started = D.clock()
    if what == 1 then pcall(function() AudioManager:setSoundVolume(value) end)
    elseif what == 2 then pcall(function() AudioManager:setMusicVolume(value) end)
    elseif what == 3 then pcall(createEmptyTexture, Vector2f(value, 8), "driver huge")
    else pcall(createEmptyTexture, Vector2f(8, value), "driver huge") end
    D.inTime("a size or volume of " .. tostring(value), started)
end)

end
